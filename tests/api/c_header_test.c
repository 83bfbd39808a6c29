/* A C99 host: the public header must compile as C and every function must link and answer. */
#include <ombrel/vorododur.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Bound only after the last om_readline below, so what it must prove is that a C function fits the
   callback type. */
static int32_t on_key(om_editor* editor, int32_t key, void* user, int32_t* action) {
  (void)editor;
  (void)key;
  (void)user;
  *action = OM_ACTION_DEFAULT;
  return 0;
}

static void on_idle(om_editor* editor, void* user) {
  (void)editor;
  (void)user;
}

static int32_t produce(om_editor* editor, void* user, const char** chunk, size_t* length) {
  (void)editor;
  (void)user;
  *chunk = NULL;
  *length = 0;
  return 0;
}

/* Returns 1 from the enclosing function, so it belongs in main. Unlike assert, it still checks
   when NDEBUG is defined, and the do-while makes it a single statement. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                  \
    }                                                            \
  } while (0)

int main(void) {
  int fds[2];
  om_config config;
  om_editor* editor;
  char* line;

  CHECK(pipe(fds) == 0);
  CHECK(write(fds[1], "hi\n", 3) == 3);
  /* With the only write end closed, the pipe reports end of file once "hi" is consumed; left open,
     the second om_readline could wait forever. */
  close(fds[1]);

  om_config_init(&config);
  CHECK(config.history_max == 100 && config.max_line_len == 4096);
  config.input_fd = fds[0];
  editor = om_create_with_config(&config);
  CHECK(editor != NULL);

  /* The newline is not part of the returned line, which the caller hands back through
     om_free_string. */
  line = om_readline(editor, "> ");
  CHECK(line != NULL && strcmp(line, "hi") == 0);
  CHECK(om_last_readline_status(editor) == OM_STATUS_LINE);
  om_free_string(editor, line);
  /* The pipe is drained by now, so this call gives a null line and the end-of-file status; it also
     passes a null prompt. */
  CHECK(om_readline(editor, NULL) == NULL);
  CHECK(om_last_readline_status(editor) == OM_STATUS_EOF);

  (void)om_history_add(editor, "hi");
  (void)om_history_set_max_len(editor, 10);
  (void)om_history_save(editor, NULL);
  (void)om_history_load(editor, NULL);
  CHECK(om_set_screen_width(editor, 40) == OM_OK);
  CHECK(om_set_idle_callback(editor, on_idle, NULL) == OM_OK);
  CHECK(om_bind_key(editor, 9, on_key, NULL) == OM_OK);
  CHECK(om_set_buffer(editor, "abc") == OM_OK);
  CHECK(om_insert(editor, "d") == OM_OK);
  /* Setting "abc" leaves the cursor at 3, so the inserted "d" lands at the end. */
  CHECK(strcmp(om_buffer(editor), "abcd") == 0);
  CHECK(om_set_cursor(editor, 1) == OM_OK && om_cursor(editor) == 1);
  /* No readline is in progress here, so both requests must be refused. */
  CHECK(om_submit(editor) == OM_ERR_INVALID);
  CHECK(om_cancel(editor) == OM_ERR_INVALID);
  (void)om_print_above(editor, produce, NULL);
  CHECK(om_set_bounds(editor, -1, 0, 0, 0) == OM_ERR_INVALID);
  CHECK(om_last_error(editor) != NULL);
  om_destroy(editor);

  editor = om_create();
  CHECK(editor != NULL);
  om_destroy(editor);
  close(fds[0]);
  return 0;
}

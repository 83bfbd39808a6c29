/* Benchmark host: one line read through vorododur's C interface. */
#include <locale.h>
#include <ombrel/vorododur.h>

#include "host_common.h"

/* The result of the add is dropped, so an entry that the editor does not take does not stop the
   load. */
static void add_entry(const char* line, void* user) {
  (void)om_history_add((om_editor*)user, line);
}

static void idle_nothing(om_editor* editor, void* user) {
  (void)editor;
  (void)user;
}

int main(int argc, char** argv) {
  struct host_args args;
  om_config config;
  om_editor* editor;
  char* line;
  int rc;
  if (host_parse(argc, argv, &args) != 0) {
    fprintf(
        stderr,
        "usage: %s RESULT_FILE [--history FILE] [--history-max N] [--history-unused] [--max-line-len N] [--idle-hook]\n",
        argv[0]);
    return 2;
  }
  setlocale(LC_ALL, ""); /* the host's choice, as in any program; the library sets none */
  /* The defaults go in first and the command line then overrides single fields; the other order
     would lose the overrides. */
  om_config_init(&config);
  /* Without a history file the limit stays at what om_config_init chose, even when --history-max
     is given. */
  if (args.history_path) config.history_max = args.history_max;
  if (args.max_line_len) config.max_line_len = args.max_line_len;
  editor = om_create_with_config(&config);
  if (!editor) {
    fprintf(stderr, "cannot create an editor\n");
    return 2;
  }
  if (args.history_path && host_each_history_line(&args, add_entry, editor) != 0) {
    fprintf(stderr, "cannot read %s\n", args.history_path);
    om_destroy(editor);
    return 2;
  }
  if (args.idle_hook) (void)om_set_idle_callback(editor, idle_nothing, NULL);
  line = om_readline(editor, HOST_PROMPT);
  if (!line) {
    /* The message and the status are asked of the editor, so both are printed before it is
       destroyed. */
    const char* why = om_last_error(editor);
    fprintf(stderr, "no line: status %d: %s\n", (int)om_last_readline_status(editor),
            why ? why : "(no message)");
    om_destroy(editor);
    return 3;
  }
  rc = host_write_result(args.result_path, line, strlen(line)) == 0 ? 0 : 2;
  /* The string goes back through the editor that returned it, after its bytes are written and
     before the editor is destroyed. */
  om_free_string(editor, line);
  om_destroy(editor);
  return rc;
}

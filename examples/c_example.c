/* The C interface alone: an editor with a history file named on the command line, F1 bound to a
 * help text printed above the prompt, and every line echoed back until end of input, or until
 * SIGTERM or SIGHUP, which end it with the history saved and the terminal restored. */
#include <ombrel/vorododur.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "leave_on_signal.h"

static const char help_text[] = "F1: this help; Up/Down and Ctrl-R: history; Ctrl-D: quit\n";

/* Hands the text over in one chunk, then reports the end. */
static int32_t produce(om_editor* editor, void* user, const char** chunk, size_t* length) {
  const char** rest = (const char**)user;
  (void)editor;
  *chunk = *rest;
  *length = strlen(*rest);
  *rest = "";
  return 0;
}

static int32_t show_help(om_editor* editor, int32_t key, void* user, int32_t* action) {
  const char* text = help_text;
  (void)key;
  (void)user;
  *action = OM_ACTION_HANDLED; /* consumed: the key does nothing else */
  return om_print_above(editor, produce, &text) == OM_OK ? 0 : -1;
}

static void on_idle(om_editor* editor, void* user) {
  (void)user;
  leave_on_signal_tick(editor);
}

int main(int argc, char** argv) {
  const int leave_on[] = {SIGTERM, SIGHUP};
  const char* history = argc > 1 ? argv[1] : NULL;
  om_editor* editor = om_create();
  char* line;
  int status;
  if (!editor) {
    fputs("c-example: cannot create an editor\n", stderr);
    return 1;
  }
  if (history && om_history_load(editor, history) != OM_OK) {
    /* A missing file is the normal first run; the text says which failure it was. */
    fprintf(stderr, "c-example: no history loaded: %s\n", om_last_error(editor));
  }
  om_bind_key(editor, OM_KEY_F1, show_help, NULL);
  if (leave_on_signal_catch(leave_on, 2) != 0) perror("c-example: SIGTERM and SIGHUP not caught");
  om_set_idle_callback(editor, on_idle, NULL);
  while ((line = om_readline(editor, "c> ")) != NULL) {
    printf("%s (%zu byte%s)\n", line, strlen(line), strlen(line) == 1 ? "" : "s");
    fflush(stdout);
    om_history_add(editor, line);
    om_free_string(editor, line);
  }
  status = om_last_readline_status(editor);
  if (status == OM_STATUS_ERROR) fprintf(stderr, "c-example: %s\n", om_last_error(editor));
  if (history && om_history_save(editor, history) != OM_OK) {
    fprintf(stderr, "c-example: %s\n", om_last_error(editor));
  }
  om_destroy(editor);
  leave_on_signal_raise(); /* ended by a signal: so the parent learns, once all is saved */
  return status == OM_STATUS_ERROR ? 1 : 0;
}

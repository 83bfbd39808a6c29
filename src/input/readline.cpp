// The readline driver: chooses between plain input and the editing loop on a terminal.
#include <unistd.h>

#include "input/input.h"

char* om_readline_method(om_editor* editor, const char* prompt) {
  om_state* st = om_state_of(editor);
  if (!st) return nullptr;
  st->last_status = OM_STATUS_NONE;
  (void)prompt;
  if (!isatty(st->input_fd)) return om_readline_plain(editor);
  om_store_error(st, "terminal editing is not available in this build");
  st->last_status = OM_STATUS_ERROR;
  return nullptr;
}

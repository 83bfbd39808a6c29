// Placeholder until the history file lands.
#include "history/history.h"

int32_t om_history_save_impl(om_editor* editor, const char* path) {
  if (!om_state_of(editor) || !path) return OM_ERR_INVALID;
  return OM_ERR_IO;
}

int32_t om_history_load_impl(om_editor* editor, const char* path) {
  if (!om_state_of(editor) || !path) return OM_ERR_INVALID;
  return OM_ERR_IO;
}

// Placeholder until the history list lands.
#include "history/history.h"

int32_t om_history_add_impl(om_editor* editor, const char* line) {
  if (!om_state_of(editor) || !line) return OM_ERR_INVALID;
  return OM_ERR_FAILED;
}

int32_t om_history_set_max(om_editor* editor, int32_t /*max_len*/) {
  if (!om_state_of(editor)) return OM_ERR_INVALID;
  return OM_ERR_FAILED;
}

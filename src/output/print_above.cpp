// Placeholder until printing above the prompt lands.
#include "output/output.h"

int32_t om_print_above_method(om_editor* editor, om_print_fn producer, void* /*user*/) {
  if (!om_state_of(editor) || !producer) return OM_ERR_INVALID;
  return OM_ERR_IO;
}

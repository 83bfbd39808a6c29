// Printing host text above the prompt.
#pragma once

#include <cstdint>

#include "state.h"

// prompt is the one a readline in progress shows, to draw again below the text; null between
// readlines, when nothing is erased and a bounded box shows an empty prompt.
int32_t om_output_print_above(om_editor* editor, const char* prompt, om_print_fn producer,
                              void* user);

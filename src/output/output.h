// Printing host text above the prompt.
#pragma once

#include <cstdint>

#include "state.h"

int32_t om_print_above_slot(om_editor* editor, om_print_fn producer, void* user);
int32_t om_write_stream(om_editor* editor, om_print_fn producer, void* user);
int om_reset_scroll_region(int fd);

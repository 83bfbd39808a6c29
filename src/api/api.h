// Creation, destruction and the accessors behind the handle's slots.
#pragma once

#include "api/state.h"

void om_config_init_impl(om_config* config);
om_editor* om_create_with_config_impl(const om_config* config);
void om_destroy_method(om_editor* editor);
void om_free_string_method(om_editor* editor, char* text);
int32_t om_last_readline_status_method(om_editor* editor);
const char* om_last_error_method(om_editor* editor);
const char* om_buffer_method(om_editor* editor);
size_t om_cursor_method(om_editor* editor);

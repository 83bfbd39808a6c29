// Creation, destruction and the accessors behind the handle's slots.
#pragma once

#include "state.h"

// Configuration and creation are called directly, since no handle exists yet; the _slot functions
// are reached through pointers that om_editor_create stores in the handle, so each must match its
// slot's signature.
void om_editor_config_init(om_config* config);
om_editor* om_editor_create(const om_config* config);
void om_editor_destroy_slot(om_editor* editor);
void om_editor_free_string_slot(om_editor* editor, char* text);
int32_t om_editor_status_slot(om_editor* editor);
const char* om_editor_error_slot(om_editor* editor);
const char* om_editor_buffer_slot(om_editor* editor);
size_t om_editor_cursor_slot(om_editor* editor);
int32_t om_editor_print_above_slot(om_editor* editor, om_print_fn producer, void* user);

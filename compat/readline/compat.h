// What the parts of the readline layer share; nothing here is exported.
#ifndef VORODODUR_READLINE_COMPAT_H
#define VORODODUR_READLINE_COMPAT_H

#include <ombrel/vorododur.h>
#include <stddef.h>

namespace vrl {

// The editor of the last readline, or null before the first.
om_editor* current_editor();

// Makes the editor's own history (what Up, Down and Ctrl-R see) the newest entries of the list.
// A fresh editor and any change but an append need this before the next read.
void history_sync(om_editor* editor, bool fresh);
int32_t history_editor_capacity();

// Tab, bound with om_bind_key.
int32_t complete_key(om_editor* editor, int32_t key, void* user, int32_t* action);

// rl_line_buffer, rl_point and rl_end take a copy of text with the cursor at byte point.
void set_line(const char* text, size_t point);

}  // namespace vrl

#endif  // VORODODUR_READLINE_COMPAT_H

// What the parts of the readline layer share; nothing here is exported.
#ifndef VORODODUR_READLINE_COMPAT_H
#define VORODODUR_READLINE_COMPAT_H

#include <ombrel/vorododur.h>
#include <stddef.h>

#include <string>

namespace vrl {

// The editor of the last readline, or the callback interface's before the first; null before
// either.
om_editor* current_editor();
om_editor* callback_editor();

// Makes the editor's own history (what Up, Down and Ctrl-R see) the newest entries of the list.
// A fresh editor and any change but an append need this before the next read.
void history_sync(om_editor* editor, bool fresh);
int32_t history_editor_capacity();

// Tab, bound with om_bind_key.
int32_t complete_key(om_editor* editor, int32_t key, void* user, int32_t* action);

// Long pastes are the only limit that matters to a line-reading program.
constexpr uint64_t longest_line = 1u << 20;

// An editor on in and out with the history room and the line length the layer gives; null when
// the library refuses one.
om_editor* create_editor(int in, int out);

// The prompt without its markers: the spans they mark as taking no room are left out of the one
// the library draws (it measures every byte), and kept in the one echoed without a terminal.
std::string unmarked_prompt(const char* prompt, bool keep_hidden);

// A byte the program read itself, for the line the callback interface edits to take before
// the terminal's next ones (rl_stuff_char).
void stuff_input(unsigned char c);

// rl_line_buffer, rl_point and rl_end take a copy of text with the cursor at byte point.
void set_line(const char* text, size_t point);

}  // namespace vrl

#endif  // VORODODUR_READLINE_COMPAT_H

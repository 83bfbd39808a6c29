// What the parts of the readline layer share; nothing here is exported.
#ifndef VORODODUR_READLINE_COMPAT_H
#define VORODODUR_READLINE_COMPAT_H

#include <ombrel/vorododur.h>
#include <readline/readline.h>
#include <stddef.h>
#include <termios.h>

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

// The longest line the library takes; rl_end, an int, holds its length.
constexpr uint64_t longest_line = 2147483645;

// An editor on in and out with the history room and the line length the layer gives; null when
// the library refuses one.
om_editor* create_editor(int in, int out);

// The prompt without its markers: the spans they mark as taking no room are left out of the one
// the library draws (it measures every byte), and kept in the one echoed without a terminal.
std::string unmarked_prompt(const char* prompt, bool keep_hidden);

// A byte the program read itself, for the line the callback interface edits to take before
// the terminal's next ones (rl_stuff_char).
void stuff_input(unsigned char c);
// Whether the callback interface is reading a line on its editor.
bool callback_reading();

// rl_line_buffer, rl_point and rl_end take a copy of text with the cursor at byte point.
void set_line(const char* text, size_t point);

// The rest of GNU readline's interface (rl_insert_text, bindings, hooks, terminal modes).

// Whether a callback of the layer (a bound key, the idle tick, completion) is running inside
// the editor's readline, where the line functions edit the editor's line.
bool in_callback();
// The editor's line into rl_line_buffer and rl_point, and back when a program's function
// changed them.
void pull_line(om_editor* editor);
void push_line(om_editor* editor);
// The program's key bindings, made again on a new editor: bound to bound_key, or to via, which
// calls it in turn.
void apply_bindings(om_editor* editor, om_key_fn via = nullptr);
// Runs the program's function bound to key, if there is one; the editor's default otherwise.
int32_t bound_key(om_editor* editor, int32_t key, void* user, int32_t* action);
// Runs a program's bound function around pull_line and push_line; the action ends the line
// when the function set rl_done.
int32_t run_command(om_editor* editor, rl_command_func_t* fn, int count, int key, int32_t* action);
// What rl_stuff_char queued and rl_read_key has not taken, emptied.
std::string take_stuffed();
// Whether rl_prep_terminal holds fd in its modes: those it replaced in *before, its own in *set.
bool terminal_prepped(int fd, termios* before, termios* set);
// rl_deprep_terminal from an exit handler, unless the program has set modes of its own since.
void deprep_at_exit();
// rl_instream and rl_outstream become stdin and stdout where the program left them null, as GNU
// readline sets them when it starts (programs write to rl_outstream directly: gdb's list of
// completions).
void default_streams();
// The descriptors of the last readline (stdin and stdout before the first).
int input_fd();
int output_fd();

}  // namespace vrl

#endif  // VORODODUR_READLINE_COMPAT_H

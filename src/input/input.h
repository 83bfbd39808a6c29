// The readline driver, terminal modes, key decoding, editing commands, bindings, plain input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state.h"

char* om_readline_slot(om_editor* editor, const char* prompt);  // om_readline
char* om_readline_plain(om_editor* editor);  // the path for input that is not a terminal

// Terminal modes. An on that fails leaves its message and the mode off; an off undoes only what
// its on did, so both are safe to call again.
[[nodiscard]] int om_mode_raw_on(om_state* st);
void om_mode_raw_off(om_state* st);
[[nodiscard]] int om_mode_paste_on(om_state* st);
void om_mode_paste_off(om_state* st);

// Key decoding.
int om_read_escape_byte(int fd, unsigned char* out);  // 1 when a byte came within 100 ms
void om_read_utf8_input(om_state* st, unsigned char lead, unsigned char out[4], size_t* count);
// One key outside a paste: a byte, a named code, or 0 when no byte came (errno tells why).
int32_t om_read_key(om_state* st);
// What one read inside a bracketed paste gives.
inline constexpr int OM_PASTE_NOTHING = 0;  // no byte: an idle tick, errno tells why
inline constexpr int OM_PASTE_TEXT = 1;     // group holds 1 to 6 bytes to insert as they are
inline constexpr int OM_PASTE_DONE = 2;     // the end marker; nothing to insert
inline constexpr size_t OM_PASTE_GROUP_MAX = 6;
int om_read_paste(om_state* st, unsigned char group[OM_PASTE_GROUP_MAX], size_t* count);
// Whether a byte can be read from fd at once.
bool om_input_pending(int fd);

// Editing commands: what a key does once no binding consumed it.
struct om_history_search;
inline constexpr int OM_COMMAND_CONTINUE = 0;   // editing goes on
inline constexpr int OM_COMMAND_ACCEPT = 1;     // the line is accepted (a search already accepted)
inline constexpr int OM_COMMAND_EOF = 2;        // end of input
inline constexpr int OM_COMMAND_INTERRUPT = 3;  // Ctrl-C
inline constexpr int OM_COMMAND_ERROR = 4;      // a step failed; its message is stored
// prompt is the readline's own prompt, never the search prompt.
int om_command_run(om_editor* editor, om_history_search* record, const char* prompt, int32_t key);

// Bindings, idle callback, requests.
int32_t om_input_bind_key_slot(om_editor* editor, int32_t key, om_key_fn fn, void* user);
int32_t om_input_set_idle_callback_slot(om_editor* editor, om_idle_fn fn, void* user);
int32_t om_input_submit_slot(om_editor* editor);
int32_t om_input_cancel_slot(om_editor* editor);

// The readline driver, terminal modes, key decoding, editing commands, bindings, plain input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/tty.h"
#include "render/render.h"
#include "state.h"

char* om_readline_slot(om_editor* editor, const char* prompt);  // om_readline
char* om_plain_readline(om_state* st);  // the path for input that is not a terminal
// Whether a readline of this editor is on the stack, asked with the address of a local of the
// caller's: true only while a callback of it runs. One left by a jump, which never returned, is
// not: what it left (its flags, raw mode, bracketed paste) is put right here, so the caller goes
// on as between readlines.
bool om_readline_in_progress(om_state* st, const void* caller);

// Terminal modes. An on that fails leaves its message and the mode off; an off undoes only what
// its on did, so both are safe to call again.
[[nodiscard]] int om_mode_raw_on(om_state* st);
void om_mode_raw_off(om_state* st);
// While raw mode is on: when the terminal's modes are no longer the ones it set (the process was
// stopped and a shell took the terminal back, say), sets them and bracketed paste again. 0 when
// nothing had changed, 1 when the modes were taken back, -1 with a message when they could not be.
[[nodiscard]] int om_mode_take_back(om_state* st);
[[nodiscard]] int om_mode_paste_on(om_state* st);
void om_mode_paste_off(om_state* st);

// Key decoding. A key arrives whole: a character comes with all of its bytes.
struct om_key {
  // 0 when no byte came (errno tells why; a NUL reads so too), a byte 1 to 255, or a named code.
  int32_t code;
  unsigned char bytes[4];  // for a byte code, the character it begins: the bytes to insert
  uint8_t len;             // of the character: 1 to 4 for a byte code, 0 for a named one
  // Bytes read for a byte code: len, or one more that is no continuation and cut the character
  // short; that one is dropped unless the key is given back.
  uint8_t taken;
};
// What one read inside a bracketed paste gives.
enum class om_paste_kind {
  nothing,  // no byte: an idle tick, errno tells why
  text,     // bytes to insert as they are
  end       // the end marker, or a paste silent too long; the reader has left the paste
};
struct om_paste {
  om_paste_kind kind;
  unsigned char bytes[6];  // 1 to 6
  uint8_t len;
};
// The decoding state of one terminal readline.
struct om_key_reader {
  om_tty tty;
  bool in_paste = false;  // set by the driver at the paste's begin key, cleared when it ends
  bool paste_fed = true;  // a paste byte came since the last tick without one (or none was timed)
  int64_t paste_quiet_since = 0;  // the first tick without a paste byte after the last one (ms)
};
om_key om_key_read(om_key_reader* keys);  // outside a paste
om_paste om_key_read_paste(om_key_reader* keys);
// The bytes read after the key's first, to be read again as keys of their own: a lead byte a
// binding consumed leaves its continuations.
void om_key_give_back(om_key_reader* keys, const om_key& key);
// The terminal's answers to a question (om_terminal_question_due), waited for up to wait_ms or
// until reports cursor reports came, set aside in answers (room bytes, 256 hold any); keys typed
// meanwhile are kept, in order, for the reads that follow. The answers' length.
size_t om_key_take_answers(om_key_reader* keys, int wait_ms, int reports, unsigned char* answers,
                           size_t room);

// How a key, a command or a tick leaves the readline: going on, or one of its endings.
enum class om_readline_ending {
  none,       // editing goes on
  accept,     // the line is accepted (a search already accepted)
  eof,        // end of input
  cancel,     // the host asked for it
  interrupt,  // Ctrl-C
  error       // a step failed; its message is stored
};

// Editing commands: what a key does once no binding consumed it; never a cancel.
struct om_history_search;
// prompt is the readline's own prompt, never the search prompt; nothing here reads the terminal.
om_readline_ending om_command_run(om_state* st, om_history_search* record, const char* prompt,
                                  const om_key& key);

// Bindings, idle callback, requests.
int32_t om_input_bind_key_slot(om_editor* editor, int32_t key, om_key_fn fn, void* user);
// The binding of key, or null when it has none.
const om_binding* om_input_binding(const om_state* st, int32_t key);
int32_t om_input_set_idle_callback_slot(om_editor* editor, om_idle_fn fn, void* user);
int32_t om_input_submit_slot(om_editor* editor);
int32_t om_input_cancel_slot(om_editor* editor);

// The private editor record and the one helper that stores a message. Data only, no operations.
#pragma once

#include <ombrel/vorododur.h>
#include <string.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

inline constexpr int OM_BINDING_COUNT = 64;

struct om_binding {
  int32_t key;
  om_key_fn fn;  // null: the entry is free, whatever key holds
  void* user;
};

struct om_state {
  // api
  int32_t input_fd;
  int32_t output_fd;
  // render: bounds
  int32_t bound_left;
  int32_t bound_top;
  int32_t bound_width;
  int32_t bound_height;
  int32_t bounded;
  int32_t full_width;
  int32_t full_height;
  // text: the line buffer
  char* buf;
  size_t len;
  size_t cap;
  size_t max_line_len;
  size_t cursor;
  // input: terminal modes
  int32_t raw_active;
  struct termios saved_termios;
  // history: list and browsing
  char** history;
  int32_t history_len;
  int32_t history_max;
  int32_t history_index;
  char* history_draft;
  // input: key decoding
  int32_t paste_active;
  // render: the store of the last frame
  int32_t store_count;
  int32_t store_top;
  int32_t store_cursor_row;
  int32_t store_cursor_col;
  char** store_text;
  size_t* store_len;
  int32_t* store_width;
  int32_t store_cap;
  struct om_render_cache* render_cache;  // the last frame's layout, for the next one
  // input: readline driver, requests, plain input
  const char* prompt;
  int32_t active;
  int32_t submit_requested;
  int32_t cancel_requested;
  int32_t pending_valid;
  unsigned char pending_byte;
  // api
  int32_t last_status;
  // input: callbacks
  om_idle_fn idle_fn;
  void* idle_user;
  om_binding bindings[OM_BINDING_COUNT];
  // api
  char last_error[160];
};

inline void om_store_error(om_state* st, const char* msg) {
  constexpr size_t room = sizeof(om_state::last_error) - 1;  // 159 bytes of text, then NUL
  size_t n = strnlen(msg, room);
  memcpy(st->last_error, msg, n);
  st->last_error[n] = '\0';
}

// The state behind a handle, or null for a null handle or one without state.
inline om_state* om_state_of(om_editor* editor) {
  return editor ? editor->state : nullptr;
}

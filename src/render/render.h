// Geometry, layout, the render store, frame output, clearing, vertical motion, bounds setters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/state.h"

// Geometry: the terminal size is queried at every call, never cached.
int om_terminal_columns(const om_state* st);
int om_terminal_rows(const om_state* st);
int om_box_width(const om_state* st);
int om_box_height(const om_state* st);
int om_prompt_top(const om_state* st, int rows);

struct om_render_row {
  char* text;  // owned, NUL-terminated; null while nothing was appended
  size_t text_len;
  size_t start;
  size_t end;
  int start_col;
  int width;
};

struct om_render_layout {
  om_render_row* rows;  // owned
  int cap;
  int count;
  int cursor_row;
  int cursor_col;
};

// Scratch bytes for drawn forms; the owner frees bytes.
struct om_render_scratch {
  char* bytes;
  size_t cap;
};

// What the terminal is sent for the cluster of n bytes at text, measured as cw columns: the bytes
// themselves (no copy), or, when a control code point lies anywhere in it, a copy in scratch where
// each is inert: ^@ to ^_ for C0 (tab and newline too), ^? for DEL, <80> to <9F> for C1. The
// width is that of the drawn bytes. -1 when scratch cannot grow.
[[nodiscard]] int om_render_cluster_form(om_render_scratch* scratch, const char* text, size_t n,
                                         int cw, const char** bytes_out, size_t* len_out,
                                         int* width_out);
// Columns of the prompt: tabs to the next stop of 8, escape sequences (CSI, OSC, two-byte ESC)
// none, every other cluster its width. The prompt is sent unchanged.
int om_render_prompt_width(const char* prompt);

[[nodiscard]] int om_render_build(om_editor* editor, const char* prompt, om_render_layout* layout);
[[nodiscard]] int om_render_new_indented_row(om_render_layout* layout, int indent, size_t start);
void om_render_layout_free(om_render_layout* layout);  // also after a failed build

[[nodiscard]] int om_render_store_update(om_state* st, const om_render_layout* layout, int first,
                                         int count, int cursor_row, int cursor_col, int top);
void om_render_store_clear(om_state* st);

[[nodiscard]] int om_render_apply(om_editor* editor, const char* prompt);
[[nodiscard]] int om_write_all(int fd, const void* bytes, size_t length);
[[nodiscard]] int om_wchar(int fd, int byte);
[[nodiscard]] int om_write_cursor_up(int fd, int n);
[[nodiscard]] int om_write_cursor_forward(int fd, int n);
[[nodiscard]] int om_clear_box_tail(om_state* st, int from_col);

int om_render_clear_active(om_editor* editor);
[[nodiscard]] int om_render_finish(om_editor* editor);

int om_move_visual(om_editor* editor, const char* prompt, int delta);  // 1 when the cursor moved

int32_t om_set_bounds_method(om_editor* editor, int32_t left, int32_t top, int32_t width,
                             int32_t height);
int32_t om_set_screen_width_method(om_editor* editor, int32_t width);

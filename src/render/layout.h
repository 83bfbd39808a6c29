// Layouts: the prompt and the line laid out into screen rows, built afresh or kept between frames.
#pragma once

#include <stdlib.h>

#include "render/render.h"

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
  int line_row = 0;  // the prompt's last row, where the line begins: 0 unless the prompt wraps
};

// Room for need rows: the array doubles from 8, and takes exactly need once doubling would pass
// INT_MAX, the most an int count can reach. -1, with the layout as it was, when memory runs out.
[[nodiscard]] int om_render_layout_reserve(om_render_layout* layout, int need);
void om_render_layout_free(om_render_layout* layout);  // also after a failed build

// Scratch bytes for drawn forms; the owner frees bytes.
struct om_render_scratch {
  char* bytes;
  size_t cap;
};

// Scratch room for drawn forms, freed however the caller leaves.
struct om_render_scratch_scope {
  om_render_scratch scratch{};
  om_render_scratch_scope() = default;
  om_render_scratch_scope(const om_render_scratch_scope&) = delete;
  om_render_scratch_scope& operator=(const om_render_scratch_scope&) = delete;
  ~om_render_scratch_scope() { free(scratch.bytes); }
};

// What the terminal is sent for the cluster of n bytes at text, measured as cw columns: the bytes
// themselves (no copy), or, when a control code point lies anywhere in it, a copy in scratch with
// each in its inert form (om_text_inert_form). The width is that of the drawn bytes. -1 when
// scratch cannot grow.
[[nodiscard]] int om_render_cluster_form(om_render_scratch* scratch, const char* text, size_t n,
                                         int cw, const char** bytes_out, size_t* len_out,
                                         int* width_out);
// Columns of the prompt on one row: tabs to the next stop of 8, escape sequences (CSI, OSC,
// two-byte ESC) none, every other cluster its width.
int om_render_prompt_width(const char* prompt);
// Columns of the prompt's last row once laid out at box_width, where the line begins: a prompt
// wider than the box wraps by its clusters, as every terminal wraps it. as_is, when given, says
// whether the prompt is one row of its own bytes: no tab, and no wider than the box.
int om_render_prompt_end(const char* prompt, int box_width, bool* as_is = nullptr);

// The layout of the line from nothing, into a layout the caller frees.
[[nodiscard]] int om_render_build(om_state* st, const char* prompt, om_render_layout* layout);

// The kept layout: the layout of the current line, owned by the store and kept for the next frame,
// which costs the rows a key changes, not the whole line. The same rows as om_render_build; null
// when memory runs out.
[[nodiscard]] const om_render_layout* om_render_kept_layout(om_state* st, const char* prompt);
// The same for a box width the caller has just found.
[[nodiscard]] const om_render_layout* om_render_kept_layout_at(om_state* st, const char* prompt,
                                                               int box_width);
void om_render_kept_free(om_state* st);
// The kept layout as the last frame left it, while it still shows the line and cursor as they
// are; else null.
const om_render_layout* om_render_kept_current(const om_state* st);

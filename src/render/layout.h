// Layouts: the prompt and the line laid out into screen rows, built afresh or kept between frames.
#pragma once

#include <stdlib.h>

#include "render/render.h"
#include "text/text.h"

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
[[nodiscard]] int om_layout_reserve(om_render_layout* layout, int need);
void om_layout_free(om_render_layout* layout);  // also after a failed build

// Scratch bytes for drawn forms; the owner frees bytes.
struct om_layout_scratch {
  char* bytes;
  size_t cap;
};

// Scratch room for drawn forms, freed however the caller leaves.
struct om_layout_scratch_scope {
  om_layout_scratch scratch{};
  om_layout_scratch_scope() = default;
  om_layout_scratch_scope(const om_layout_scratch_scope&) = delete;
  om_layout_scratch_scope& operator=(const om_layout_scratch_scope&) = delete;
  ~om_layout_scratch_scope() { free(scratch.bytes); }
};

// What the terminal is sent for the cluster of n bytes at text, measured as cw columns: the bytes
// themselves (no copy), or, when a control code point lies anywhere in it, a copy in scratch with
// each in its inert form (om_text_inert_form). The width is that of the drawn bytes. -1 when
// scratch cannot grow.
[[nodiscard]] int om_layout_cluster_form(om_layout_scratch* scratch, const char* text, size_t n,
                                         int cw, const char** bytes_out, size_t* len_out,
                                         int* width_out);

// Columns from col to the next tab stop, one every 8 columns.
inline int om_layout_tab_stop(int col) {
  return 8 - col % 8;
}

// Where every row of the line after its first begins: the width of the prompt's last row, less
// than the box's; the room is the columns after it, at least 1.
inline int om_layout_indent(int box_width, int prompt_width) {
  return prompt_width < box_width ? prompt_width : box_width - 1;
}
inline int om_layout_room(int box_width, int indent) {
  return box_width - indent > 1 ? box_width - indent : 1;
}

// Whether a cluster is drawn as its own bytes: no C0, DEL or C1 lead in it. The common answer,
// found without the call to om_layout_cluster_form.
inline bool om_layout_plain(const char* text, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(text);
  for (size_t k = 0; k < n; ++k) {
    if (u[k] < 0x20 || u[k] == 0x7f || u[k] == 0xc2) return false;
  }
  return true;
}

// The cluster at p < len: its length, and its width into cw. A printable ASCII byte followed by
// ASCII or the end is a cluster of its own, the common case, which needs no decoding at all.
inline size_t om_layout_cluster_len(const char* buf, size_t len, size_t p, int* cw) {
  auto c = static_cast<unsigned char>(buf[p]);
  if (c >= 0x20 && c < 0x7f && (p + 1 == len || static_cast<unsigned char>(buf[p + 1]) < 0x80)) {
    *cw = 1;
    return 1;
  }
  return om_cluster_len_width(buf, len, p, cw);
}

// A cluster of the line as the terminal is sent it.
struct om_layout_measured {
  size_t n;           // bytes of the line, at least 1
  int cw;             // columns drawn; 0 for a tab, whose columns depend on where it stands
  bool plain;         // drawn as its own bytes
  const char* bytes;  // what is sent: the line's own bytes, or the drawn form in scratch
  size_t drawn;       // bytes at bytes
};

// The cluster of n bytes at text, measured cw columns by om_cluster_len_width, as it is drawn.
// A tab is left as it is: it is drawn as spaces to its stop (om_layout_tab_stop).
[[nodiscard]] inline int om_layout_draw(om_layout_scratch* scratch, const char* text, size_t n,
                                        int cw, om_layout_measured* out) {
  if (text[0] == '\t') {
    *out = om_layout_measured{n, 0, false, text, n};
    return 0;
  }
  if (om_layout_plain(text, n)) {
    *out = om_layout_measured{n, cw, true, text, n};
    return 0;
  }
  out->n = n;
  if (om_layout_cluster_form(scratch, text, n, cw, &out->bytes, &out->drawn, &out->cw) != 0) {
    return -1;
  }
  out->plain = out->bytes == text;
  return 0;
}

// The one measure of a cluster of the line, p < len, for the walk, the restart test, the cluster
// lookup and vertical motion: its bytes, its drawn form and its width. -1 when scratch cannot grow.
[[nodiscard]] inline int om_layout_measure(om_layout_scratch* scratch, const char* buf, size_t len,
                                           size_t p, om_layout_measured* out) {
  auto c = static_cast<unsigned char>(buf[p]);
  if (c >= 0x20 && c < 0x7f && (p + 1 == len || static_cast<unsigned char>(buf[p + 1]) < 0x80)) {
    *out = om_layout_measured{1, 1, true, buf + p, 1};  // as om_layout_cluster_len finds it
    return 0;
  }
  int cw = 0;
  const size_t n = om_cluster_len_width(buf, len, p, &cw);
  return om_layout_draw(scratch, buf + p, n > 0 ? n : 1, cw, out);
}

// Columns of the prompt on one row: tabs to the next stop of 8, escape sequences (CSI, OSC,
// two-byte ESC) none, every other cluster its width.
int om_prompt_width(const char* prompt);
// Columns of the prompt's last row once laid out at box_width, where the line begins: a prompt
// wider than the box wraps by its clusters, as every terminal wraps it. as_is, when given, says
// whether the prompt is one row of its own bytes: no tab, and no wider than the box.
int om_prompt_end(const char* prompt, int box_width, bool* as_is = nullptr);

// The layout of the line from nothing, into a layout the caller frees.
[[nodiscard]] int om_layout_build(om_state* st, const char* prompt, om_render_layout* layout);

// The kept layout: the layout of the current line, owned by the store and kept for the next frame,
// which costs the rows a key changes, not the whole line. The same rows as om_layout_build; null
// when memory runs out.
[[nodiscard]] const om_render_layout* om_render_kept_layout(om_state* st, const char* prompt);
// The same for a box width the caller has just found.
[[nodiscard]] const om_render_layout* om_render_kept_layout_at(om_state* st, const char* prompt,
                                                               int box_width);
void om_render_kept_free(om_state* st);
// The kept layout as the last frame left it, while it still shows the line and cursor as they
// are; else null.
const om_render_layout* om_render_kept_current(const om_state* st);

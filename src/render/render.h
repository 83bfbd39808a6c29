// Geometry, layout, the render store, frame output, clearing, vertical motion, bounds setters.
//
// The sequences rendering sends (rows and columns from 1 in the sequences):
//   "\r"            back to the first column of the row: every relative move starts from there
//   "\r\n"          down one row, scrolling at the bottom: an unbounded frame grows downward
//   "\e[%dA"        up n rows (n >= 1): back to an unbounded frame's first row
//   "\e[1B"         down one row without scrolling: clearing an unbounded frame
//   "\e[%dC"        forward n columns (n >= 1): the cursor's column in an unbounded frame
//   "\e[0K"         erase to the end of the row: a row that shrank or went away
//   "\e[%d;%dH"     absolute address: every bounded row, the bounded cursor, below the box
//   "\e[%d;%dr"     scroll region over the rows above a bounded frame that moves up
//   "\e[r"          the whole screen scrolls again
//   spaces          a bounded row is filled to the box's right edge instead of "\e[0K"
#pragma once

#include <stdlib.h>
#include <string.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "state.h"

// Geometry: the terminal size is queried at every call, never cached.
struct om_terminal_size {
  int cols;
  int rows;
};
om_terminal_size om_terminal_query(const om_state* st);  // one query, with the fallbacks
int om_terminal_columns(const om_state* st);
int om_terminal_rows(const om_state* st);
int om_box_width(const om_state* st);
int om_box_width_in(const om_state* st, const om_terminal_size& size);  // for a size just asked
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

// Scratch room for drawn forms, freed however the caller leaves.
struct om_scratch_scope {
  om_render_scratch scratch{};
  om_scratch_scope() = default;
  om_scratch_scope(const om_scratch_scope&) = delete;
  om_scratch_scope& operator=(const om_scratch_scope&) = delete;
  ~om_scratch_scope() { free(scratch.bytes); }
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
// Room for one more row: doubling from 8, or one more entry past 2^30 - 1 rows.
[[nodiscard]] int om_render_grow_rows(om_render_layout* layout);

// Bytes that end a word: NUL and the locale's white space, never printable ASCII. A table is
// good for one locale; the cache of frames keeps its own and lays out afresh when that changes.
struct om_render_separators {
  bool is[256];
};
void om_render_separators_fill(om_render_separators* table);

// The end of the run of printable ASCII other than space that begins at from, at most to: such
// bytes are most of a line, so they are looked at eight at a time.
inline size_t om_render_graphic_end(const char* buf, size_t from, size_t to) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const auto* u = reinterpret_cast<const unsigned char*>(buf);
  size_t k = from;
  while (to - k >= 8) {
    uint64_t x;
    memcpy(&x, u + k, 8);
    // Some byte below 0x21, or above 0x7e: 0x7f + 1 sets the high bit, bytes above have it.
    if (((x - ones * 0x21) & ~x & highs) | (((x + ones) | x) & highs)) break;
    k += 8;
  }
  while (k < to && u[k] > 0x20 && u[k] < 0x7f) ++k;
  return k;
}

// The walk behind the builder, shared with the incremental layout of frames.
struct om_layout_input {
  const char* buf;
  size_t len;
  size_t cursor;
  int w_box;
  int p_width;
  const om_render_separators* separators;
};
// Where a walk stood at the first byte of a run of spaces: the state there is fixed by the bytes
// up to and including that space, for no decision before it looks past it, so a later walk may
// resume there after any change further on.
struct om_layout_mark {
  size_t at;  // the space
  int row;    // the last row then, whose text was text_len bytes long
  int col;    // also that row's width
  size_t text_len;
};
// A cluster other than printable ASCII as the word measure found it: at and n bytes, its width
// as om_utf8_cluster_len_width gives it, and whether it is drawn as its own bytes. The measure
// read no byte from at + n + 4 on.
struct om_layout_cluster {
  size_t at;
  size_t n;
  int cw;
  bool plain;
};
constexpr int OM_LAYOUT_CLUSTERS = 128;
// Rows of an earlier layout that a walk takes over once it lines up with them again.
struct om_layout_tail {
  om_render_row* rows;  // the earlier rows from the restart on; their texts stay here until taken
  int count;
  size_t from;  // new bytes at and after this offset are the earlier ones moved by delta
  long long delta;
  bool last_is_extra;  // the last earlier row is there only for a cursor at the end
  int taken_from;      // set by the walk: rows from here on moved into the layout; -1: none
  bool extra_row;      // set by the walk: it appended a row for a cursor at the end
  // Marks in buffer order, those before the restart kept; the walk appends its own, dropping
  // the oldest half when full. Null: none are recorded.
  om_layout_mark* marks = nullptr;
  int marks_cap = 0;
  int marks_len = 0;
  // Room for OM_LAYOUT_CLUSTERS: clusters measured before that still hold, in buffer order, and,
  // after the walk, those its last word measure found. Null: none are kept.
  om_layout_cluster* clusters = nullptr;
  int clusters_len = 0;
  // In: bytes allocated for the text of the row a resumed walk cuts back, or 0 when not known.
  // Out: those of the last row the walk laid out itself, 0 when it ended on a row taken over.
  size_t row_cap = 0;
};
// Bytes (into n) and drawn columns of the cluster at p < len; -1 when memory runs out.
int om_render_cluster_at(const char* buf, size_t len, size_t p, size_t* n);
// Row 0 with the prompt and the cursor as a walk from the start expects them.
[[nodiscard]] int om_render_begin(const om_layout_input& in, const char* prompt,
                                  om_render_layout* layout);
// Lays out from at: 0 continues row 0 after the prompt; otherwise a row begins at at with the
// indent, after the rows kept before it, which no byte from at on can change. 0, -1 when memory
// runs out, or 1, with nothing changed, when a row beginning at at could have begun otherwise.
[[nodiscard]] int om_render_walk(const om_layout_input& in, om_render_layout* layout, size_t at,
                                 om_layout_tail* tail);
// Lays out from a mark of the walk that built layout, the same layout and line up to the mark's
// space and the cursor at or after it: rows after the mark's row are gone already, and that row
// is cut back to the mark. 0, or -1 when memory runs out.
[[nodiscard]] int om_render_walk_from(const om_layout_input& in, om_render_layout* layout,
                                      const om_layout_mark& mark, om_layout_tail* tail);
// The layout of the current line, owned by the editor and kept for the next frame, which is
// rebuilt from the row before the first change and takes the rows after the change over where
// they line up again. The same rows as om_render_build. Null when memory runs out.
[[nodiscard]] const om_render_layout* om_render_layout_of(om_editor* editor, const char* prompt);
// The same for a layout width the caller has just found.
[[nodiscard]] const om_render_layout* om_render_layout_at(om_editor* editor, const char* prompt,
                                                          int w_box);
void om_render_cache_free(om_state* st);
// Rows of the layout last returned that hold, by the cache's account, the bytes the store holds
// at the same place of a window from row first: window rows below *before and from *from on.
// Nothing is known (0 and INT_MAX) unless the store was last filled by om_render_store_holds.
void om_render_known_rows(const om_state* st, int first, int* before, int* from);
// The store holds the rows of the layout last returned, from row first, and nothing else.
void om_render_store_holds(om_state* st, int first);
// The store changed otherwise: nothing more is known of it.
void om_render_store_forget(om_state* st);
[[nodiscard]] int om_render_new_indented_row(om_render_layout* layout, int indent, size_t start);
void om_render_layout_free(om_render_layout* layout);  // also after a failed build

[[nodiscard]] int om_render_store_update(om_state* st, const om_render_layout* layout, int first,
                                         int count, int cursor_row, int cursor_col, int top);
// The same, told that rows 0 to same - 1, and rows from same_from on, hold the stored bytes
// already.
[[nodiscard]] int om_render_store_update_known(om_state* st, const om_render_layout* layout,
                                               int first, int count, int cursor_row, int cursor_col,
                                               int top, int same, int same_from = INT_MAX);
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

int32_t om_render_set_bounds_slot(om_editor* editor, int32_t left, int32_t top, int32_t width,
                                  int32_t height);
int32_t om_render_set_screen_width_slot(om_editor* editor, int32_t width);

// Bytes gathered in memory so that a frame, a clear or a fill reaches the terminal in one write.
// Appending never fails: a failed write or format sets failed and later bytes are dropped.
struct om_render_out {
  int fd;
  char* data;  // room, until a frame outgrows it; then malloc'd
  size_t len = 0;
  size_t cap;
  size_t sent = 0;  // bytes the descriptor has taken, for telling how far a failed frame got
  int failed = 0;
  char room[1024];  // a key's frame fits, so it costs no allocation
  explicit om_render_out(int out_fd) : fd(out_fd), data(room), cap(sizeof room) {}
  om_render_out(const om_render_out&) = delete;
  om_render_out& operator=(const om_render_out&) = delete;
  ~om_render_out() {
    if (data != room) free(data);
  }
};

void om_render_out_bytes(om_render_out* out, const void* bytes, size_t length);
void om_render_out_text(om_render_out* out, const char* text);
void om_render_out_spaces(om_render_out* out, int64_t n);                  // nothing when n < 1
void om_render_out_up(om_render_out* out, int n);                          // nothing when n < 1
void om_render_out_forward(om_render_out* out, int n);                     // nothing when n < 1
void om_render_out_address(om_render_out* out, int64_t row, int64_t col);  // 0-based
[[nodiscard]] int om_render_out_flush(om_render_out* out);  // 0, or -1 once anything failed

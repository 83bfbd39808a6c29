// What the library knows of the terminal, for render's own files: its size, its kind, and where a
// resize took the last frame. render/terminal.cpp owns the record (om_state::terminal); the others
// ask it.
#pragma once

#include "clock.h"  // what the record's times are read against
#include "render/out.h"
#include "render/render.h"

// How a terminal moves its rows when its width narrows: unknown until it is asked; truncates;
// reflows every row but the one the cursor is on and moves the cursor down a row for each row a
// reflow adds, wherever (xterm.js); reflows every row, the cursor with its text (tmux); the same,
// but a cursor just past the end of its row's text stays on the last row the text fills when the
// text ends at the new width's edge (VTE); reflows every row, the cursor with its text, and keeps
// the bottom row where it was, so that the rows above go up into the scrollback and come back
// when the screen gets more rows, wherever the cursor is (GNU screen); reflows every row, the
// cursor with its text, and gives no row back from its scrollback (kitty); truncates, but given
// more rows takes rows back from its scrollback as tmux does (xterm, rxvt-unicode). A terminal that
// answered but is not one of these is taken to truncate until a resize shows it moving the
// cursor with its text: then it is taken to reflow as kitty does, which erases the least of the
// kinds that do (T6).
inline constexpr int8_t OM_REFLOW_UNKNOWN = 0;
inline constexpr int8_t OM_REFLOW_NONE = 1;
inline constexpr int8_t OM_REFLOW_BUT_CURSOR = 2;
inline constexpr int8_t OM_REFLOW_ALL = 3;
inline constexpr int8_t OM_REFLOW_ALL_END_STAYS = 4;
inline constexpr int8_t OM_REFLOW_ALL_FROM_BOTTOM = 5;
inline constexpr int8_t OM_REFLOW_ALL_KEEPS_SCROLLBACK = 6;
inline constexpr int8_t OM_REFLOW_NOT_YET_SEEN = 7;
inline constexpr int8_t OM_REFLOW_NONE_GIVES_BACK = 8;

// Whether the terminal is taken to cut its rows at a new width.
inline bool om_terminal_truncates(int8_t reflow) {
  return reflow == OM_REFLOW_UNKNOWN || reflow == OM_REFLOW_NONE ||
         reflow == OM_REFLOW_NOT_YET_SEEN || reflow == OM_REFLOW_NONE_GIVES_BACK;
}

// What the answers to a question said; 0 (-1 for the attributes) where they did not say.
struct om_terminal_report {
  int row = 0;        // the cursor's row, from 1
  int col = 0;        // the cursor's column, from 1
  int da_first = -1;  // the secondary device attributes: the terminal's kind and its version
  int da_second = -1;
  // The screen's size as the terminal draws it: where a move to its bottom-right corner took the
  // cursor; 0 when not asked.
  int screen_rows = 0;
  int screen_cols = 0;
};
// The answers as they came, in order: the first cursor report says where the cursor is, a second
// where the corner took it.
om_terminal_report om_terminal_report_of(const unsigned char* answers, size_t n);

// A frame is on screen and the terminal's size is no longer the one it was drawn at. Inline: every
// frame asks.
inline bool om_terminal_resized(const om_state* st, const om_terminal_size& size) {
  return (size.cols != st->terminal.drawn_cols || size.rows != st->terminal.drawn_rows) &&
         st->store.count > 0 && st->terminal.drawn_cols > 0 && size.told;
}

// The terminal said where its cursor is at this size (T3): the report stands for it.
inline bool om_terminal_reported_at(const om_terminal& t, const om_terminal_size& size) {
  return t.report_row > 0 && t.report_cols == size.cols && t.report_rows == size.rows;
}

// Where the last frame is now, for a frame about to replace it or a clear.
struct om_terminal_old {
  bool moved;      // the terminal changed size since it was drawn: the fields below hold
  int rows_above;  // terminal rows from its first row down to the row the cursor is on now
  int top;         // bounded: the screen row its first row is on now, from 0
  // GNU screen: the rows from its first down are replaced by this many fresh ones, not erased: an
  // erased row keeps its mark of going on in the next, and a wider screen would join the two. 0
  // elsewhere.
  int fresh_rows;
  int above;       // unbounded: of its rows at the new size, those left above the screen's top row
  int above_rows;  // how many rows of frames those are pieces of
  int above_laid_cols;  // the widest width those were laid out at
};
[[gnu::cold]] om_terminal_old om_terminal_old_frame_moved(const om_state* st,
                                                          const om_terminal_size& size);
inline om_terminal_old om_terminal_old_frame(const om_state* st, const om_terminal_size& size) {
  if (!om_terminal_resized(st, size)) [[likely]]
    return {false, -1, -1, 0, 0, 0, 0};
  return om_terminal_old_frame_moved(st, size);
}
// Up from the cursor to the first column of a moved old frame's first row, and everything from
// there to the bottom of the screen erased (or replaced).
void om_terminal_erase_old_frame(om_render_out* out, const om_terminal_old& old);

// A frame was drawn at size over old: the size it was drawn at, and after a resize what the
// erase could not reach and when tmux is to be asked again.
[[gnu::cold]] void om_terminal_drawn_after_resize(om_state* st, const om_terminal_size& size,
                                                  const om_terminal_old& old);
inline void om_terminal_frame_drawn(om_state* st, const om_terminal_size& size,
                                    const om_terminal_old& old) {
  if (old.moved) [[unlikely]]
    om_terminal_drawn_after_resize(st, size, old);
  if (st->terminal.drawn_cols != size.cols || st->terminal.drawn_rows != size.rows) {
    st->terminal.drawn_cols = size.told ? size.cols : 0;  // an unknown size is never compared
    st->terminal.drawn_rows = size.rows;
  }
}
// A frame about to move from the one before (passed rows: its own and the old one's, the most of
// the two; changed: the first row of the old one it changes) leaves where it begins and the width
// it is read at in the terminal's saved cursor (T7), and what an erase after a narrowing needs of
// the old frame; then the carriage return its move begins with. Inline: every such frame leaves
// one.
[[gnu::cold]] void om_terminal_make_trace(om_terminal_trace* t, int cols);
inline void om_terminal_leave_trace(om_state* st, om_render_out* out, int cols, int passed,
                                    int changed) {
  om_terminal_trace& t = st->terminal.trace;
  const om_render_store& s = st->store;
  if (cols < 3 || s.count - changed > OM_TRACE_ROWS || passed > OM_TRACE_PASSED) [[unlikely]] {
    t.cols = 0;
    om_render_out_text(out, "\r");
    return;
  }
  if (t.bytes_cols != cols) [[unlikely]]
    om_terminal_make_trace(&t, cols);
  // A copy of the whole buffer, of a size known here, costs less than one of the length. The
  // carriage return after the trace is the move's first byte.
  if (char* room = om_render_out_room(out, sizeof t.bytes)) {
    memcpy(room, t.bytes, sizeof t.bytes);
    om_render_out_took(out, t.bytes_len + 1u);
  } else {
    om_render_out_bytes(out, t.bytes, t.bytes_len + 1u);
  }
  t.cols = cols;
  t.before_count = s.count;
  t.before_cursor_row = s.cursor_row;
  t.before_cursor_col = s.cursor_col;
  t.before_changed = changed;
  if (changed < s.count) [[likely]] {
    t.before_widths[0] = s.rows[changed].width;  // a key's frame changes one row, the last
    for (int i = changed + 1; i < s.count; ++i) t.before_widths[i - changed] = s.rows[i].width;
  }
  t.passed = passed;
  t.rewritten = 0;
}

// The same for a box's frame, which addresses its rows instead of moving to them; each row it
// writes on is then told with om_terminal_box_wrote.
void om_terminal_leave_box_trace(om_state* st, om_render_out* out, int cols);
inline void om_terminal_box_wrote(om_state* st, int64_t row, int64_t cells) {
  om_terminal_trace& t = st->terminal.trace;
  if (t.writes >= OM_TRACE_ROWS) {
    t.cols = 0;  // more than a trace can speak for
    return;
  }
  t.write_row[t.writes] = static_cast<int32_t>(row);
  t.write_cells[t.writes++] = static_cast<int32_t>(cells);
}

// The store forgot the screen: so are the old frame's rows above it, and where a frame read late
// left them.
inline void om_terminal_store_cleared(om_state* st) {
  st->terminal.above = 0;
  st->terminal.trace.late = false;
}

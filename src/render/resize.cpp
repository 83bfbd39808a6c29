// Where a resize took the last frame's rows, by what the terminal is known to do with them.
//
// A terminal that changes width either truncates its rows (libvterm, xterm, mlterm, rxvt-unicode
// while its scrollback is empty) or reflows them: a row W columns wide then takes ceil(W / width)
// rows. tmux and kitty reflow every row and move the cursor with its text; GNU screen too, but
// from the bottom row up, so that the rows above go into its scrollback first, and given more rows
// it takes as many back. xterm.js goes up from the last row, leaves the row the cursor is on as it
// is, and moves the cursor down a row for each row that a reflow adds, below the cursor too. Which
// kind a terminal is can be seen in where it leaves the cursor only when that stood past the new
// width, so it is asked once (render/terminal.cpp).
//
// What the counts below rest on:
//   R1  The erase runs from the old frame's first row to the bottom of the screen, so only the
//       rows from the first down to the cursor's are counted: where the rows below went matters
//       no further, even where they put the cursor under its own row (xterm.js).
//   R2  A terminal not known to reflow is taken to truncate, and one not recognised to give no row
//       back (R3). That count is the smallest any kind gives, so the erase never begins above the
//       frame: at worst a reflowed piece of the old frame stays above the new one.
//   R3  Given more rows, tmux, screen, VTE, xterm and rxvt-unicode take rows back from their
//       scrollback, and xterm.js does when the cursor is on the bottom row (kitty never does): of
//       the frame's, at most those counted above the screen (om_terminal::above) come back, and no
//       more than the rows the screen gained.
//   R4  Without the terminal's report the cursor is taken to have kept its row, pushed up when
//       the screen lost rows and moved down by every row it gained: the erase so begins no
//       higher than the old frame, whichever the terminal did (R2).
//   R5  A terminal that reflows joins again the pieces of a row it cut, in its scrollback too: the
//       rows counted above the screen at one width are, at a greater one, as many as the rows
//       they are pieces of once that is as wide as those were laid out at, and in between taken
//       to be as few as the pieces of one row would be.
#include "render/resize.h"

#include <limits.h>

#include "render/terminal.h"

namespace {

int om_resize_rows_of(int64_t width, int cols) {
  if (width <= cols || cols < 1) return 1;
  return static_cast<int>((width + cols - 1) / cols);
}

// The columns a stored row took on its terminal row: a bounded row is filled to the box's edge,
// with spaces where that is not the terminal's.
int64_t om_resize_row_width(const om_state* st, int i) {
  if (!st->bounds.bounded) return st->store.rows[i].width;
  if (st->bounds.full_width) return st->bounds.left + st->store.rows[i].width;
  int64_t box = st->bounds.full_width || st->bounds.width < 1
                    ? static_cast<int64_t>(st->terminal.drawn_cols) - st->bounds.left
                    : st->bounds.width;
  if (box < 1) box = 1;
  return st->bounds.left + box;
}

// The rows counted above the screen, at a width of cols: pieces of rows that a wider screen
// joins again (R5): one a row once as wide as the rows were laid out at, and in between at least
// as many as one row cut into them takes.
int om_resize_above_at(const om_terminal& t, int cols) {
  if (t.above < 1 || cols <= t.above_cols || t.above_cols < 1) return t.above;
  if (cols >= t.above_laid_cols) return t.above_rows;
  const int64_t width = static_cast<int64_t>(t.above - 1) * t.above_cols + 1;
  const int rows = static_cast<int>((width + cols - 1) / cols);
  return rows > t.above_rows ? rows : t.above_rows;
}

// The rows of a frame as the counts take them: the store's, or those a trace kept of the frame
// before it (T7), which was unbounded.
struct om_resize_frame {
  const om_state* st;
  const int32_t* widths;  // null: the store's rows; else those from row changed on
  int count;
  int cursor;  // the cursor's row, among the rows
  int64_t cursor_col;
  int changed = 0;
  int64_t width(int i) const {
    return widths && i >= changed ? widths[i - changed] : om_resize_row_width(st, i);
  }
};

om_resize_frame om_resize_stored(const om_state* st) {
  const om_render_store& s = st->store;
  return {st, nullptr, s.count, s.cursor_row < s.count ? s.cursor_row : s.count - 1, s.cursor_col};
}

// R3: the rows counted above the screen that come back when it gains rows.
int om_resize_back(const om_state* st, const om_terminal_size& size, const om_resize_frame& f) {
  const int8_t reflow = st->terminal.reflow;
  if (reflow == OM_REFLOW_ALL_KEEPS_SCROLLBACK) return 0;
  if (om_terminal_truncates(reflow) && reflow != OM_REFLOW_NONE_GIVES_BACK) return 0;
  if (st->bounds.bounded || size.rows <= st->terminal.drawn_rows) return 0;
  if (reflow == OM_REFLOW_BUT_CURSOR &&
      (f.cursor != f.count - 1 || f.count < st->terminal.drawn_rows)) {
    return 0;
  }
  const int above = om_resize_above_at(st->terminal, size.cols);
  const int gained = size.rows - st->terminal.drawn_rows;
  return gained < above ? gained : above;
}

}  // namespace

om_resize_above om_resize_cut_above(const om_state* st, const om_terminal_size& size, int pieces) {
  const om_terminal& t = st->terminal;
  om_resize_above a{pieces, 0, t.drawn_cols};
  const bool reflows = !om_terminal_truncates(t.reflow);
  int left = pieces;
  const int back = om_resize_back(st, size, om_resize_stored(st));
  if (back > 0 && left > 0) {  // the first are an older frame's, back from the scrollback
    const int taken = back < left ? back : left;
    a.rows += taken < t.above_rows ? taken : t.above_rows;
    if (t.above_laid_cols > a.laid_cols) a.laid_cols = t.above_laid_cols;
    left -= taken;
  }
  for (int i = 0; i < st->store.count && left > 0; ++i) {
    ++a.rows;
    left -= reflows ? om_resize_rows_of(om_resize_row_width(st, i), size.cols) : 1;
  }
  if (left > 0) a.rows += left;  // none to tell them by: each its own
  return a;
}

namespace {

int om_resize_rows_above_of(const om_state* st, const om_terminal_size& size,
                            const om_resize_frame& f, int8_t reflow) {
  const int cols = size.cols;
  const int c = f.cursor;
  const int back = om_resize_back(st, size, f);
  if (om_terminal_truncates(reflow)) return c < 0 ? back : c + back;  // R1, R2
  if (reflow == OM_REFLOW_BUT_CURSOR) {
    // The row the terminal takes for the cursor's is the one at the cursor's index as moved so far.
    int64_t cursor = c + back;
    for (int i = f.count - 1; i >= 0; --i) {
      const int rows = om_resize_rows_of(f.width(i), cols);
      if (rows > 1 && cursor != i + back) cursor += rows - 1;
    }
    // Rows above the cursor's grew in place: the distance from the first row is the cursor's (R1).
    return cursor > INT_MAX ? INT_MAX : static_cast<int>(cursor);
  }
  int k = back;
  // R1: the rows down to the cursor's.
  for (int i = 0; i < c; ++i) k += om_resize_rows_of(f.width(i), cols);
  if (cols > 0 && c >= 0) {
    const int64_t left = st->bounds.bounded ? st->bounds.left : 0;
    const int64_t col = f.cursor_col + left;
    int64_t down = col / cols;
    if (reflow == OM_REFLOW_ALL_END_STAYS && !st->bounds.bounded && down > 0 && col % cols == 0 &&
        col >= f.width(c)) {
      --down;
    }
    k += static_cast<int>(down);
  }
  return k;
}

// The frame before the one that left the trace, as the trace kept it.
om_resize_frame om_resize_traced_before(const om_state* st) {
  const om_terminal_trace& t = st->terminal.trace;
  const int cursor =
      t.before_cursor_row < t.before_count ? t.before_cursor_row : t.before_count - 1;
  return {st, t.before_widths, t.before_count, cursor, t.before_cursor_col, t.before_changed};
}

}  // namespace

int64_t om_resize_drawn_width(const om_state* st, int i) {
  return om_resize_row_width(st, i);
}

int om_resize_rows_above(const om_state* st, const om_terminal_size& size) {
  return om_resize_rows_above_of(st, size, om_resize_stored(st), st->terminal.reflow);
}

int om_resize_rows_above_as(const om_state* st, const om_terminal_size& size, int8_t reflow) {
  return om_resize_rows_above_of(st, size, om_resize_stored(st), reflow);
}

// T7: the frame was read at the new size from the saved row, where the terminal had put the
// frame before's cursor: up by that one's cursor row, then down through the rows it passed, the
// rows it wrote text in wrapping at the new width, scrolling at the bottom; then up to its own
// cursor's row. Only where that lands on the row the terminal reported is the count taken; the
// erase then begins at the first row of either frame, which the scroll took up with it.
bool om_resize_read_late(const om_state* st, const om_terminal_size& size, int saved_row,
                         int cursor_row, om_resize_late* late) {
  const om_terminal_trace& t = st->terminal.trace;
  const om_render_store& s = st->store;
  if (t.passed < 1 || t.before_count < 1 || s.count < 1 || size.rows < 1) return false;
  int64_t began = saved_row - t.before_cursor_row;
  if (began < 0) began = 0;  // a move up stops at the top row
  int64_t bottom = began + t.passed - 1;
  for (int i = 0; i < s.count && i < OM_TRACE_PASSED; ++i) {
    if (t.rewritten >> i & 1) bottom += om_resize_rows_of(s.rows[i].width, size.cols) - 1;
  }
  int64_t scrolled = 0;
  if (bottom > size.rows - 1) {
    scrolled = bottom - (size.rows - 1);
    bottom = size.rows - 1;
  }
  int64_t cursor = bottom - (t.passed - 1 - s.cursor_row);
  if (cursor < 0) cursor = 0;
  if (cursor != cursor_row) return false;
  int64_t first = saved_row - om_resize_rows_above_of(st, size, om_resize_traced_before(st),
                                                      st->terminal.reflow);
  if (began < first) first = began;
  first -= scrolled;
  late->above = first < 0 ? static_cast<int>(-first) : 0;
  late->rows_above = static_cast<int>(cursor_row - (first < 0 ? 0 : first));
  return true;
}

// T7 for a box: its frame, read at the new size, scrolled the rows above it in a region that the
// screen may end sooner, addressed rows that the screen may no longer have (the last row stands
// for them), its rows wrapped at the new width and scrolled the screen at the bottom, the frame
// before's rows with it. Only where its last address lands where the terminal reported the
// cursor is the count taken.
bool om_resize_box_read_late(const om_state* st, const om_terminal_size& size, int saved_row,
                             int cursor_row, int cursor_col, int* first_row) {
  const om_terminal_trace& t = st->terminal.trace;
  const int64_t last_row = size.rows - 1, last_col = size.cols - 1;
  if (size.rows < 1 || size.cols < 1 || t.before_count < 1) return false;
  if ((t.final_row < last_row ? t.final_row : last_row) != cursor_row ||
      (t.final_col < last_col ? t.final_col : last_col) != cursor_col) {
    return false;
  }
  const int64_t left = st->bounds.left < last_col ? st->bounds.left : last_col;
  // The frame before's first row, then where the scroll region took it: up, or down among rows
  // inserted, within the region the screen still has (a region past the bottom row ends there).
  int64_t first = saved_row - om_resize_rows_above_of(st, size, om_resize_traced_before(st),
                                                      st->terminal.reflow);
  if (t.scrolled != 0) {
    const int64_t region_end = t.scrolled_to < last_row ? t.scrolled_to : last_row;
    if (first >= st->bounds.top && first <= region_end) {
      first -= t.scrolled;
      if (first < st->bounds.top) first = st->bounds.top;  // scrolled out of the region
      if (first > region_end) first = region_end + 1;      // pushed out at its bottom
    }
  }
  int64_t scrolled = 0;
  int64_t written = INT64_MAX;  // the first row the frame's writes left text on
  for (int k = 0; k < t.writes; ++k) {
    int64_t row = t.write_row[k] < last_row ? t.write_row[k] : last_row;
    const int64_t bottom = row + om_resize_rows_of(left + t.write_cells[k], size.cols) - 1;
    if (bottom > last_row) {
      const int64_t by = bottom - last_row;
      scrolled += by;
      row -= by;
      if (written != INT64_MAX) written -= by;
    }
    if (row < written) written = row;
  }
  first -= scrolled;
  if (written < first) first = written;
  *first_row = first < 0 ? 0 : static_cast<int>(first);
  return true;
}

int om_resize_cursor_row(const om_state* st, const om_terminal_size& size) {
  if (om_terminal_reported_at(st->terminal, size)) return st->terminal.report_row - 1;
  // No answer (R4).
  int64_t row = static_cast<int64_t>(st->store.top) + st->store.cursor_row;
  if (size.rows > st->terminal.drawn_rows && st->terminal.drawn_rows > 0)
    row += size.rows - st->terminal.drawn_rows;
  if (row > size.rows - 1) row = size.rows - 1;
  return row < 0 ? 0 : static_cast<int>(row);
}

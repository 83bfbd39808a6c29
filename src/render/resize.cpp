// A frame after the terminal changed size: where the last frame's rows went, and how they are
// erased before it is drawn again.
//
// A terminal that changes width either truncates its rows (libvterm, xterm) or reflows them:
// a row W columns wide then takes ceil(W / width) rows. tmux reflows every row and moves the
// cursor with its text. xterm.js goes up from the last row, leaves the row the cursor is on as
// it is, and moves the cursor down a row for each row that a reflow adds, below the cursor too;
// the rows below can so put the cursor under its own row. The erase runs from the frame's first
// row to the bottom of the screen, so where the rows below went matters no further. Which kind a
// terminal is cannot be seen in where it leaves the cursor, so it is asked once, with the secondary
// device attributes; one that is not known to reflow is taken to truncate, which never erases above
// the frame: at worst a reflowed piece of the old frame stays above the new one.
#include "render/resize.h"

#include <limits.h>

#include "render/geometry.h"
#include "render/out.h"
#include "render/store.h"

namespace {

int om_resize_rows_of(int64_t width, int cols) {
  if (width <= cols || cols < 1) return 1;
  return static_cast<int>((width + cols - 1) / cols);
}

// The columns a stored row took on its terminal row: a bounded row is filled to the box's edge.
int64_t om_resize_row_width(const om_state* st, int i) {
  if (!st->bounds.bounded) return st->store.rows[i].width;
  int64_t box = st->bounds.full_width || st->bounds.width < 1
                    ? static_cast<int64_t>(st->store.cols) - st->bounds.left
                    : st->bounds.width;
  if (box < 1) box = 1;
  return st->bounds.left + box;
}

// An unbounded frame moves relative to the cursor: once the terminal's kind is known, it needs
// no answer, but from tmux the size of its screen.
bool om_resize_asks(const om_state* st) {
  return st->bounds.bounded || st->io.reflow == OM_REFLOW_UNKNOWN || om_render_screen_lags(st);
}

}  // namespace

bool om_render_wants_report_at(const om_state* st, const om_render_terminal_size& size) {
  if (!om_resize_asks(st)) return false;
  // Asked once for each size, answered or not, so that a silent terminal costs one wait a resize.
  return st->store.report_cols != size.cols || st->store.report_lines != size.rows;
}

bool om_render_screen_check_over(const om_state* st) {
  if (om_render_clock_ms() - st->store.resized_ms < OM_RENDER_SCREEN_CHECK_MS) return false;
  st->store.resized_ms = 0;
  return true;
}

bool om_render_wants_report(const om_state* st) {
  if (om_render_screen_check_due(st)) return true;
  if (st->store.count < 1 || st->store.cols < 1) return false;
  if (!om_resize_asks(st)) return false;  // no query
  const om_render_terminal_size size = om_render_terminal_query(st);
  return om_render_resized(st, size) && om_render_wants_report_at(st, size);
}

void om_render_note_report(om_state* st, const om_render_report& report) {
  if (report.da_first >= 0) {
    if (report.da_first == 84) {
      st->io.reflow = OM_REFLOW_ALL;  // tmux: 'T'
    } else if (report.da_first == 65) {
      st->io.reflow = OM_REFLOW_ALL_END_STAYS;  // VTE answers as a VT525
    } else if (report.da_first == 0 && report.da_second == 276) {
      st->io.reflow = OM_REFLOW_BUT_CURSOR;  // xterm.js answers as xterm patch 276, which it is not
    } else {
      st->io.reflow = OM_REFLOW_NONE;
    }
  } else if (report.row > 0 && st->io.reflow == OM_REFLOW_UNKNOWN) {
    st->io.reflow = OM_REFLOW_NONE;  // the answers come in order: no attributes before the report
  }
  if (report.screen_rows <= 0 || report.screen_cols <= 0) st->store.resized_ms = 0;  // no answer
  if (report.screen_rows > 0 && report.screen_cols > 0) {
    const om_render_terminal_size kernel = om_render_terminal_query_kernel(st);
    st->store.screen_cols = report.screen_cols;
    st->store.screen_lines = report.screen_rows;
    st->store.screen_for_cols = kernel.cols;
    st->store.screen_for_lines = kernel.rows;
    st->store.screen_said_ms = om_render_clock_ms();
  }
  const om_render_terminal_size size = om_render_terminal_query(st);
  st->store.report_row = report.row > 0 ? report.row : 0;
  st->store.report_cols = size.cols;
  st->store.report_lines = size.rows;
}

int om_render_resize_rows_above(const om_state* st, const om_render_terminal_size& size) {
  const int cols = size.cols;
  const int c = st->store.cursor_row < st->store.count ? st->store.cursor_row : st->store.count - 1;
  const int8_t reflow = st->io.reflow;
  if (reflow == OM_REFLOW_UNKNOWN || reflow == OM_REFLOW_NONE) return c < 0 ? 0 : c;
  // Given more rows, tmux and VTE take rows back from their scrollback, and xterm.js does when
  // the cursor is on the bottom row: the frame's that went off the top come back above the shown
  // ones.
  int back = 0;
  if (!st->bounds.bounded && size.rows > st->store.lines &&
      (reflow != OM_REFLOW_BUT_CURSOR ||
       (c == st->store.count - 1 && st->store.count >= st->store.lines))) {
    back = size.rows - st->store.lines < st->store.above ? size.rows - st->store.lines
                                                         : st->store.above;
  }
  if (reflow == OM_REFLOW_BUT_CURSOR) {
    // The row the terminal takes for the cursor's is the one at the cursor's index as moved so far.
    int64_t cursor = c + back;
    for (int i = st->store.count - 1; i >= 0; --i) {
      const int rows = om_resize_rows_of(om_resize_row_width(st, i), cols);
      if (rows > 1 && cursor != i + back) cursor += rows - 1;
    }
    // Rows above the cursor's grew in place: the distance from the first row is the cursor's.
    return cursor > INT_MAX ? INT_MAX : static_cast<int>(cursor);
  }
  int k = back;
  for (int i = 0; i < c; ++i) k += om_resize_rows_of(om_resize_row_width(st, i), cols);
  if (cols > 0 && c >= 0) {
    const int64_t left = st->bounds.bounded ? st->bounds.left : 0;
    const int64_t col = static_cast<int64_t>(st->store.cursor_col) + left;
    int64_t down = col / cols;
    if (reflow == OM_REFLOW_ALL_END_STAYS && !st->bounds.bounded && down > 0 && col % cols == 0 &&
        col >= st->store.rows[c].width) {
      --down;
    }
    k += static_cast<int>(down);
  }
  return k;
}

int om_render_resize_cursor_row(const om_state* st, const om_render_terminal_size& size) {
  if (st->store.report_row > 0 && st->store.report_cols == size.cols &&
      st->store.report_lines == size.rows) {
    return st->store.report_row - 1;
  }
  // No answer: the terminal is taken to have kept the cursor's row, as one that does not reflow
  // does, pushing the rows up when the screen lost its row. Given more rows, it may have taken
  // rows back from its scrollback and moved the cursor down with them: taken so, the erase begins
  // no higher than the old frame, whichever it did.
  int64_t row = static_cast<int64_t>(st->store.top) + st->store.cursor_row;
  if (size.rows > st->store.lines && st->store.lines > 0) row += size.rows - st->store.lines;
  if (row > size.rows - 1) row = size.rows - 1;
  return row < 0 ? 0 : static_cast<int>(row);
}

void om_render_resize_erase(om_render_out* out, int rows_above) {
  om_render_out_text(out, "\r");
  om_render_out_up(out, rows_above);  // stops at the screen's top row, as the frame's rows did
  // The first row alone, then the rest from the row below: "\e[J" at the screen's top-left corner
  // is a clear to tmux, which keeps a copy of the rows in its scrollback. The cursor is saved
  // around the step down, which the bottom row cannot take.
  om_render_out_text(out,
                     "\x1b[0K\x1b"
                     "7\x1b[1B\x1b[J\x1b"
                     "8");
}

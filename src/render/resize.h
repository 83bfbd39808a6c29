// After a resize: where the last frame's rows are now, for render/terminal.cpp. Reads only.
#pragma once

#include "render/render.h"

// Terminal rows from the last frame's first row on screen down to the row the cursor is on now,
// at the new size, by what the terminal is known to do with its rows.
int om_resize_rows_above(const om_state* st, const om_terminal_size& size);
// The same, were the terminal of the kind reflow.
int om_resize_rows_above_as(const om_state* st, const om_terminal_size& size, int8_t reflow);
// Rows of the old frame left above the screen's top row by an erase rows_above up from the
// cursor: at least those the screen's height could not hold.
inline int om_resize_off_top(const om_terminal_size& size, int rows_above) {
  return rows_above > size.rows - 1 ? rows_above - (size.rows - 1) : 0;
}
// Of the rows an old frame took at the new size, the first pieces left above the screen: how many
// rows of frames they are pieces of, and the widest width those were laid out at.
struct om_resize_above {
  int pieces;
  int rows;
  int laid_cols;
};
om_resize_above om_resize_cut_above(const om_state* st, const om_terminal_size& size, int pieces);
// Where a frame read at a narrower width than it was drawn at left the rows an erase is to
// reach: from the first down to the cursor's, and of those the ones above the screen.
struct om_resize_late {
  int rows_above;
  int above;
};
// From the row the terminal saved the cursor on where the frame began and the row it reports the
// cursor on; false where the frame, so read, would have left the cursor elsewhere.
bool om_resize_read_late(const om_state* st, const om_terminal_size& size, int saved_row,
                         int cursor_row, om_resize_late* late);
// The same for a box's frame, addressed: the screen row its erase is to begin at.
bool om_resize_box_read_late(const om_state* st, const om_terminal_size& size, int saved_row,
                             int cursor_row, int cursor_col, int* first_row);
// The columns stored row i took on its terminal row, a box's filled to its edge.
int64_t om_resize_drawn_width(const om_state* st, int i);
// The screen row, from 0, the cursor is on now: the terminal's report, or a guess without one.
int om_resize_cursor_row(const om_state* st, const om_terminal_size& size);

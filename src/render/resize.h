// After a resize: where the last frame's rows are now, for render/terminal.cpp. Reads only.
#pragma once

#include "render/render.h"

// Terminal rows from the last frame's first row on screen down to the row the cursor is on now,
// at the new size, by what the terminal is known to do with its rows.
int om_resize_rows_above(const om_state* st, const om_terminal_size& size);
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
// The screen row, from 0, the cursor is on now: the terminal's report, or a guess without one.
int om_resize_cursor_row(const om_state* st, const om_terminal_size& size);

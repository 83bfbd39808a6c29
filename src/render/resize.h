// After a resize: where the last frame's rows are now, for frame.cpp and finish.cpp.
#pragma once

#include "render/geometry.h"
#include "render/out.h"

// A frame is on screen and the terminal's size is no longer the one it was drawn at. Inline: every
// frame asks.
inline bool om_render_resized(const om_state* st, const om_render_terminal_size& size) {
  return (size.cols != st->store.cols || size.rows != st->store.lines) && st->store.count > 0 &&
         st->store.cols > 0 && size.told;
}
// A resize came a moment ago in tmux, which may since have changed its screen again without
// saying so: the frame asks it first. Inline: every frame asks.
[[gnu::cold]] bool om_render_screen_check_over(const om_state* st);
inline bool om_render_screen_check_due(const om_state* st) {
  return st->store.resized_ms != 0 && st->store.count > 0 && !om_render_screen_check_over(st);
}
// om_render_wants_report for the size just asked, once om_render_resized says so.
bool om_render_wants_report_at(const om_state* st, const om_render_terminal_size& size);
// Terminal rows from the last frame's first row on screen down to the row the cursor is on now,
// at the new size, by what the terminal is known to do with its rows.
int om_render_resize_rows_above(const om_state* st, const om_render_terminal_size& size);
// Rows of the old frame left above the screen's top row by an erase rows_above up from the
// cursor: at least those the screen's height could not hold.
inline int om_render_resize_off_top(const om_render_terminal_size& size, int rows_above) {
  return rows_above > size.rows - 1 ? rows_above - (size.rows - 1) : 0;
}
// The screen row, from 0, the cursor is on now: the terminal's report, or a guess without one.
int om_render_resize_cursor_row(const om_state* st, const om_render_terminal_size& size);
// Up from the cursor to the first column of the last frame's first row, and everything from there
// to the bottom of the screen erased.
void om_render_resize_erase(om_render_out* out, int rows_above);

// Rendering: what the input driver, the output path and the editor call. Render's own files share
// the headers beside this one: geometry.h, layout.h, store.h and out.h, and layout_walk.h between
// the two layout files.
//
// Every sequence the library sends (rows and columns from 1 in the sequences):
//   "\r"            back to the first column of the row: every relative move starts from there
//   "\r\n"          down one row, scrolling at the bottom: an unbounded frame grows downward, a
//                   finished line is left (one taller than the terminal written again whole, so
//                   that the scrollback holds it), a line of host text printed above the prompt
//                   ends
//   "\e[%dA"        up n rows (n >= 1): back to an unbounded frame's first row
//   "\e[1B"         down one row without scrolling: clearing an unbounded frame
//   "\e[%dC"        forward n columns (n >= 1): the cursor's column in an unbounded frame
//   "\e[0K"         erase to the end of the row: a row that shrank or went away; never after a
//                   row that fills the width, where it would take the cell the cursor waits on
//   "\e[J"          erase from the cursor to the end of the screen: an unbounded frame's rows,
//                   from its first, after the terminal changed size; nothing above is touched.
//                   Sent from the row below the first ("\e[0K\e7\e[1B\e[J\e8"): at the
//                   top-left corner tmux takes it for a clear and copies the rows to its
//                   scrollback
//   "\e7" "\e8"     save and restore the cursor: around that step down
//   "\e[>c" "\e[6n" asked after a resize (input/readline.cpp): who the terminal is, the first
//                   time, and where its cursor is; the answers are taken out of the key stream
//   "\e7\e[9999;9999H\e[6n\e8"
//                   asked of tmux after a resize: the size its screen has, which it tells the
//                   program up to a quarter of a second late when resizes come fast
//   "\e[%d;%dH"     absolute address: every bounded row, the bounded cursor, below the box, and
//                   where host text printed above a bounded prompt begins
//   "\e[%d;%dr"     scroll region over the rows above a bounded frame: while the frame moves up,
//                   and while host text is printed there (output/print_above.cpp)
//   "\e[r"          the whole screen scrolls again, after either
//   "\e[?2004h"     bracketed paste on while a line is read, so that a paste arrives marked
//   "\e[?2004l"     bracketed paste off when the read ends (both input/terminal_mode.cpp)
//   spaces          a bounded row is filled to the box's right edge instead of "\e[0K"
// Host text printed above the prompt goes out as it came, each line feed as "\r\n"; the line's
// own control characters go out in their inert form (text/inert.cpp). The prompt goes out as it
// came but for its tabs, sent as spaces, and, where it is wider than the box, its row breaks: each
// row after the first repeats the graphic renditions ("\e[...m") in force, so that it can be
// redrawn alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state.h"

// The geometry others need: the size is asked for at every call, never cached.
int om_render_terminal_columns(const om_state* st);
int om_render_box_width(const om_state* st);
// Whether the box starts at the first column and reaches the last, by one size query.
bool om_render_box_spans_terminal(const om_state* st);
int om_render_prompt_top(const om_state* st, int rows);  // a bounded frame of rows rows

// A frame of the line: the kept layout compared with the store, and what changed sent.
[[nodiscard]] int om_render_apply(om_state* st, const char* prompt);
// The same, or 1 with nothing drawn when the terminal changed size and should first be asked
// where its cursor is (om_render_note_report): the frame costs no size query of its own for that.
[[nodiscard]] int om_render_apply_or_ask(om_state* st, const char* prompt);
int om_render_clear_active(om_state* st);
[[nodiscard]] int om_render_finish(om_state* st);
// The offset the cursor goes to on the screen row delta rows away, keeping its column; the
// cursor itself when there is no such row.
size_t om_render_move_vertical(om_state* st, const char* prompt, int delta);

// How a terminal moves its rows when its width narrows: unknown until it is asked; truncates;
// reflows every row but the one the cursor is on and moves the cursor down a row for each row a
// reflow adds, wherever (xterm.js); reflows every row, the cursor with its text (tmux); the same,
// but a cursor just past the end of its row's text stays on the last row the text fills when the
// text ends at the new width's edge (VTE).
inline constexpr int8_t OM_REFLOW_UNKNOWN = 0;
inline constexpr int8_t OM_REFLOW_NONE = 1;
inline constexpr int8_t OM_REFLOW_BUT_CURSOR = 2;
inline constexpr int8_t OM_REFLOW_ALL = 3;
inline constexpr int8_t OM_REFLOW_ALL_END_STAYS = 4;
// tmux, which tells a program of a resize up to a quarter of a second after its screen changed
// when resizes come fast, and so is asked its screen's size after each.
inline bool om_render_screen_lags(const om_state* st) {
  return st->io.reflow == OM_REFLOW_ALL;
}
// A frame is on screen, the terminal has changed size since it was drawn, and the terminal has
// not said where its cursor is at this size: one size query, none once nothing is left to ask.
bool om_render_wants_report(const om_state* st);
// What the terminal answered after a resize; -1 (0 for row) where it did not.
struct om_render_report {
  int row;       // the cursor's row, from 1
  int da_first;  // the secondary device attributes: the terminal's kind and its version
  int da_second;
  int col = 0;  // the cursor's column, from 1
  // The screen's size as the terminal draws it: where a move to its bottom-right corner took the
  // cursor; 0 when not asked.
  int screen_rows = 0;
  int screen_cols = 0;
};
void om_render_note_report(om_state* st, const om_render_report& report);

// The store forgets the screen, so that the next frame is drawn in full; the kept layout stays.
void om_render_store_clear(om_state* st);
// Everything the store record owns, the kept layout with it, when the editor goes.
void om_render_store_free(om_state* st);

int32_t om_render_set_bounds_slot(om_editor* editor, int32_t left, int32_t top, int32_t width,
                                  int32_t height);
int32_t om_render_set_screen_width_slot(om_editor* editor, int32_t width);

// The one writer of terminal bytes: all of them or -1, through EINTR, short writes and a full
// non-blocking descriptor.
[[nodiscard]] int om_write_all(int fd, const void* bytes, size_t length);

// Rendering: what the input driver, the output path and the editor call. Render's own files share
// the headers beside this one: terminal.h, geometry.h, layout.h, store.h and out.h, and
// layout_walk.h between the two layout files.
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
//   "\e[0K"         erase to the end of the row: a row that shrank or went away, and the rest of
//                   a bounded row in a box that follows the terminal's width; never after a
//                   row that fills the width, where it would take the cell the cursor waits on
//   "\e[J"          erase from the cursor to the end of the screen: an unbounded frame's rows,
//                   from its first, after the terminal changed size; nothing above is touched.
//                   Sent from the row below the first ("\e[0K\e7\e[1B\e[J\e8"): at the
//                   top-left corner tmux takes it for a clear and copies the rows to its
//                   scrollback
//   "\e7" "\e8"     save and restore the cursor: around that step down
//   "\e[%dL"        n fresh rows in, the rest out at the bottom: in place of that erase in GNU
//                   screen (as many as the screen has), where an erased row still joins the next
//                   when the screen widens; and at the top of the rows above a bounded frame that
//                   shrank (as many as it lost), so that they come back down
//   "\e[>c" "\e[6n" asked after a resize (render/terminal.cpp): who the terminal is, the first
//                   time, and where its cursor is; the answers are taken out of the key stream
//   "\e7\e[9999;9999H\e[6n\e8"
//                   asked of tmux after a resize: the size its screen has, which it tells the
//                   program up to a quarter of a second late when resizes come fast
//   "\e[%d;%dH"     absolute address: every bounded row, the bounded cursor, below the box, and
//                   where host text printed above a bounded prompt begins
//   "\e[%d;%dr"     scroll region over the rows above a bounded frame: while the frame moves,
//                   and while host text is printed there (output/print_above.cpp)
//   "\e[r"          the whole screen scrolls again, after either
//   "\e[?2004h"     bracketed paste on while a line is read, so that a paste arrives marked
//   "\e[?2004l"     bracketed paste off when the read ends (both input/terminal_mode.cpp)
//   spaces          a bounded row is filled to the right edge of a box of a fixed width instead
//                   of "\e[0K", which would reach past it
// Host text printed above the prompt goes out as it came, each line feed as "\r\n"; the line's
// own control characters go out in their inert form (text/inert.cpp). The prompt goes out as it
// came but for its tabs, sent as spaces, and, where it is wider than the box, its row breaks: each
// row after the first repeats the graphic renditions ("\e[...m") in force, so that it can be
// redrawn alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state.h"

// The terminal's size, as one query gives it.
struct om_terminal_size {
  int cols;
  int rows;
  bool told;  // the terminal said its size: a fallback never counts as a resize
};
// The size now: the kernel's, with fallbacks, or for a moment after a resize the one tmux said
// its screen has. The query forgets what tmux said once the kernel's size moved off the one it
// was said at, which may later come back.
om_terminal_size om_terminal_size_now(om_state* st);

// The geometry others need, each by one size query of its own.
int om_render_box_width(om_state* st);
// Whether the box starts at the first column and reaches the last.
bool om_render_box_spans_terminal(om_state* st);
int om_render_prompt_top(om_state* st, int rows);  // a bounded frame of rows rows

// What the terminal is to be asked before the next frame: after a resize, where its cursor is
// now and, the first time, who it is; of tmux, for a moment after, the size of its screen.
struct om_terminal_question {
  const char* bytes;  // null when nothing is due
  size_t len;
  int reports;  // the cursor reports that end the answers
  // The size it was decided at: the frame drawn next when nothing was asked takes it, so that
  // one size query serves both; and whether it is the one the last frame was drawn at, which
  // spares that frame looking for where the old one went.
  om_terminal_size size;
  bool size_as_drawn;
};
[[gnu::cold]] void om_terminal_question_after_resize(om_state* st, om_terminal_question* question);
// Inline: every frame asks, and a resize is rare.
inline om_terminal_question om_terminal_question_due(om_state* st) {
  om_terminal_question q{nullptr, 0, 0, om_terminal_size_now(st), false};
  const om_terminal& t = st->terminal;
  q.size_as_drawn = q.size.cols == t.drawn_cols && q.size.rows == t.drawn_rows;
  if (t.resized_ms != 0 || (!q.size_as_drawn && t.drawn_cols > 0)) [[unlikely]]
    om_terminal_question_after_resize(st, &q);
  return q;
}
// A second question that the first one's answers call for, nothing (bytes null) when none:
// after a narrowing, where the cursor the last frame saved is (render/terminal.cpp, T7). size:
// the one the first answers were noted at.
om_terminal_question om_terminal_question_then(om_state* st, const om_terminal_size& size);
// Its answers, as om_terminal_note_answers takes the first one's.
om_terminal_size om_terminal_note_trace(om_state* st, const unsigned char* answers, size_t n);
// The length of the answer at the start of bytes, 0 for none or one not complete yet; *report
// tells whether it is a cursor report.
size_t om_terminal_answer_length(const unsigned char* bytes, size_t n, bool* report);
// The answers to the question just sent, answer bytes only, as they came; none when it was
// silent. The size now, asked once the answers are in: the frame that follows takes it.
om_terminal_size om_terminal_note_answers(om_state* st, const unsigned char* answers, size_t n);

// A frame of the line: the kept layout compared with the store, and what changed sent.
[[nodiscard]] int om_render_apply(om_state* st, const char* prompt);
// The same at a size just asked: a question's that asked nothing (om_terminal_question_due), or
// the one its answers were noted at.
[[nodiscard]] int om_render_apply_at(om_state* st, const char* prompt,
                                     const om_terminal_question& asked_nothing);
int om_render_clear_active(om_state* st);
[[nodiscard]] int om_render_finish(om_state* st);
// The offset the cursor goes to on the screen row delta rows away, keeping its column; the
// cursor itself when there is no such row.
size_t om_render_move_vertical(om_state* st, const char* prompt, int delta);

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

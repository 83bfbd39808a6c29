// Erasing the prompt area, and leaving it with the last frame on screen.
#include "render/geometry.h"
#include "render/layout.h"
#include "render/out.h"
#include "render/store.h"
#include "render/terminal.h"

namespace {

// A line taller than the terminal was shown as the rows around the cursor, and the rows above
// them are in no scrollback. So that the scrollback holds the whole line that was accepted, every
// row is written again from the top of the frame, which fills the terminal: the rows past its
// bottom scroll the first ones into the scrollback. A frame that showed every row is left as it is.
void om_finish_whole_line(om_state* st, om_render_out* out) {
  const om_render_layout* layout = om_render_kept_current(st);
  if (!layout || st->store.count < 1 || layout->count <= st->store.count) return;
  om_render_out_text(out, "\r");
  om_render_out_up(out, st->store.cursor_row);
  for (int i = 0; i < layout->count; ++i) {
    const om_render_row& row = layout->rows[i];
    if (i) om_render_out_text(out, "\r\n");
    om_render_out_bytes(out, row.text, row.text_len);
    // Rows past the frame's come in blank as the screen scrolls.
    if (i < st->store.count && st->store.rows[i].width > row.width) {
      om_render_out_text(out, "\x1b[0K");
    }
  }
}

}  // namespace

int om_render_clear_active(om_state* st) {
  if (!st || st->store.count < 1) return 0;
  om_render_out out(st->io.output_fd);
  if (st->bounds.bounded) {
    const int64_t box_width = om_render_box_width(st);
    for (int i = 0; i < st->store.count; ++i) {
      om_render_out_address(&out, static_cast<int64_t>(st->store.top) + i, st->bounds.left);
      if (st->bounds.full_width) {
        om_render_out_text(&out, "\x1b[0K");  // as a frame fills a row that reaches the edge
      } else {
        om_render_out_spaces(&out, box_width);
      }
    }
  } else if (const om_terminal_old old = om_terminal_old_frame(st, om_terminal_size_now(st));
             old.moved) {
    // The rows have moved with the new size: from the first of them, everything below goes.
    om_terminal_erase_old_frame(&out, old);
  } else {
    om_render_out_text(&out, "\r");
    om_render_out_up(&out, st->store.cursor_row);
    for (int i = 0; i < st->store.count; ++i) {
      om_render_out_text(&out, "\r\x1b[0K");
      if (i + 1 < st->store.count) om_render_out_text(&out, "\x1b[1B\r");  // down, never scrolls
    }
    om_render_out_up(&out, st->store.count - 1);
    om_render_out_text(&out, "\r");
  }
  if (om_render_out_flush(&out) != 0) return -1;  // the store still says what is on screen
  om_render_store_clear(st);
  return 0;
}

int om_render_finish(om_state* st) {
  if (!st) return -1;
  om_render_out out(st->io.output_fd);
  if (st->bounds.bounded) {
    // The row below the box, sent as it is even past the terminal's last row.
    om_render_out_address(&out, static_cast<int64_t>(st->bounds.top) + om_render_box_height(st), 0);
    if (om_render_out_flush(&out) != 0) return -1;
  } else {
    om_finish_whole_line(st, &out);
    om_render_out_text(&out, "\r\n");
    if (om_render_out_flush(&out) != 0) {
      om_store_error(st, "failed to write final newline");
      return -1;
    }
  }
  om_render_store_clear(st);
  return 0;
}

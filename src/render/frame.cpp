// Frame output: the kept layout compared with the store, and only what changed sent to the
// terminal.
#include <limits.h>
#include <string.h>

#include "render/geometry.h"
#include "render/out.h"
#include "render/store.h"
#include "render/terminal.h"

namespace {

// The rows of a layout that are shown when at most limit rows fit: all of them, or a window
// whose last row is the cursor's unless the cursor lies among the first rows.
struct om_frame_window {
  int first;
  int count;
  int cursor_row;  // among the shown rows
};

om_frame_window om_frame_window_of(const om_render_layout& layout, int limit) {
  int shown = layout.count < limit ? layout.count : limit;
  if (shown < 1) shown = 1;
  int first = layout.cursor_row < shown ? 0 : layout.cursor_row - shown + 1;
  if (first > layout.count - shown) first = layout.count - shown;
  if (first < 0) first = 0;
  return {first, shown, layout.cursor_row - first};
}

bool om_frame_row_same(const om_state* st, int j, const om_render_row& r) {
  return st->store.rows[j].len == r.text_len &&
         (r.text_len == 0 || memcmp(st->store.rows[j].text, r.text, r.text_len) == 0);
}

int om_frame_record(om_state* st, const om_render_layout& layout, const om_frame_window& window,
                    int top, om_render_known_rows known) {
  if (om_render_store_update(st, &layout, window.first, window.count, window.cursor_row,
                             layout.cursor_col, top, known) != 0) {
    om_store_error(st, "out of memory while storing terminal render state");
    return -1;
  }
  return 0;
}

// Relative motion from the row where the frame began. A frame taller than the terminal shows a
// window of terminal rows around the cursor: moving up past the screen's top row is impossible,
// so a frame that did not fit would be drawn over itself. The store then holds the shown rows only,
// the cursor's row counted from the first of them, so that clearing and finishing act on exactly
// what is on screen.
// After a resize the old frame is erased from its first row down and the frame drawn in full.
// Rows that fill the width get no erase after them: the cursor waits on their last cell, which an
// erase would take with it on most terminals.
int om_frame_unbounded(om_state* st, const om_render_layout& layout, const om_terminal_size& size,
                       int box_width, const om_terminal_old& old) {
  const int term_rows = size.rows;
  if (old.moved) om_render_store_clear(st);  // nothing left to compare with
  const om_frame_window window = om_frame_window_of(layout, term_rows);
  const om_render_row* rows = layout.rows + window.first;
  const int count = window.count;
  // Rows below `equal` are known to match the store, so none is compared twice; nor are the
  // rows the kept layout left as they were when the store took them.
  const om_render_known_rows known = om_render_store_known(st, window.first);
  const int from = known.from;
  const int common = st->store.count < count ? st->store.count : count;
  int equal = known.before < common ? known.before : common;
  while (equal < common && (equal >= from || om_frame_row_same(st, equal, rows[equal]))) ++equal;
  if (st->store.count == count && equal == count && st->store.top == -1 &&
      st->store.cursor_row == window.cursor_row && st->store.cursor_col == layout.cursor_col) {
    om_render_store_holds(st, window.first);
    return 0;
  }

  om_render_out out(st->io.output_fd);
  if (old.moved) om_terminal_erase_old_frame(&out, old);
  const int n = st->store.count > count ? st->store.count : count;
  om_terminal_trace& trace = st->terminal.trace;
  if (st->store.count > 0) {
    om_terminal_leave_trace(st, &out, size.cols, n, equal);  // and the "\r" the move begins with
    om_render_out_up(&out, st->store.cursor_row);
  } else {
    trace.cols = 0;  // drawn where the cursor stands, or after an erase that saved it elsewhere
  }
  // A screen's worth of line breaks: a frame at the bottom of a full 24-row screen passes its
  // unchanged rows in one copy.
  static constexpr char breaks[] =
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  constexpr int block = (sizeof breaks - 1) / 2;
  int pending = 0;  // line breaks not yet appended: the unchanged rows pass in one piece
  auto flush_breaks = [&] {
    while (pending > 0) {
      int k = pending < block ? pending : block;
      // A copy of the whole block, of a size known here, costs less than one of the length.
      if (char* room = om_render_out_room(&out, sizeof breaks - 1)) {
        memcpy(room, breaks, sizeof breaks - 1);
        om_render_out_took(&out, 2 * static_cast<size_t>(k));
      } else {
        om_render_out_bytes(&out, breaks, 2 * static_cast<size_t>(k));
      }
      pending -= k;
    }
  };
  for (int i = 0; i < n;) {
    // Rows known to be on screen pass as one run of line breaks, none of them looked at: those
    // below equal, and from from on those that both the store and the layout hold.
    const int same_to = i < equal ? equal : i >= from && i < common ? common : i;
    if (same_to > i) {
      const int last_break = same_to < n - 1 ? same_to : n - 1;
      if (last_break > i) pending += last_break - i;
      i = same_to;
      continue;
    }
    // The row equal stopped at differs, unless there is none to compare it with either way.
    if (i == equal || !(i < common && om_frame_row_same(st, i, rows[i]))) {
      flush_breaks();
      // Every row but a first frame's first begins after a carriage return already sent.
      if (i == 0 && st->store.count == 0) om_render_out_text(&out, "\r");
      if (i < count) {
        om_render_out_bytes(&out, rows[i].text, rows[i].text_len);
        trace.rewritten |= uint64_t{1} << (i & 63);  // i < OM_TRACE_PASSED while it stands
      }
      if (i >= count || (i < st->store.count && st->store.rows[i].width > rows[i].width &&
                         rows[i].width < box_width)) {
        om_render_out_text(&out, "\x1b[0K");
      }
    }
    if (i < n - 1) ++pending;
    ++i;
  }
  flush_breaks();
  om_render_out_up(&out, n - 1 - window.cursor_row);
  om_render_out_text(&out, "\r");
  om_render_out_forward(&out, layout.cursor_col);
  if (om_render_out_flush(&out) != 0) {
    trace.cols = 0;
    om_store_error(st, "failed to write terminal output");
    return -1;
  }
  if (om_frame_record(st, layout, window, -1, {equal, from}) != 0) return -1;
  om_render_store_holds(st, window.first);
  return 0;
}

// The rest of a bounded row, n columns to the box's edge: erased when that edge is the terminal's,
// else spaces. A terminal that reflows keeps written spaces as text, so a row filled with them to
// the edge would take two rows at a narrower width.
void om_frame_fill(om_render_out* out, int64_t n, bool to_edge) {
  if (n < 1) return;
  if (to_edge) {
    om_render_out_text(out, "\x1b[0K");
  } else {
    om_render_out_spaces(out, n);
  }
}

// Absolute addresses inside the box, the frame at its bottom.
// After a resize the old frame is taken to begin where the terminal moved its first row, and moves
// from there as any frame does.
int om_frame_bounded(om_state* st, const om_render_layout& layout, const om_terminal_size& size,
                     const om_terminal_old& was) {
  if (was.moved) {
    om_render_store_forget(st);
    st->store.top = was.top;
  }
  const int height = om_render_box_height(st);
  const om_frame_window window = om_frame_window_of(layout, height);
  const om_render_row* rows = layout.rows + window.first;
  const int shown = window.count;
  const int top = om_render_prompt_top(st, shown);
  const int64_t left = st->bounds.left;

  // Rows the kept layout left as they were when the store took them need no comparing.
  const om_render_known_rows known = om_render_store_known(st, window.first);
  auto same_row = [&](int j) {
    return j < known.before || j >= known.from || om_frame_row_same(st, j, rows[j]);
  };
  int old = 0;
  bool moving = false;
  if (st->store.count == shown && st->store.top == top && !was.moved) {
    bool same =
        st->store.cursor_row == window.cursor_row && st->store.cursor_col == layout.cursor_col;
    for (int j = 0; same && j < shown; ++j) same = same_row(j);
    if (same) {
      om_render_store_holds(st, window.first);
      return 0;
    }
    old = shown;
  } else if (st->store.count < 1) {
    old = 0;
  } else if (st->store.top == top && !was.moved) {
    old = st->store.count;
  } else {
    moving = true;
  }

  om_render_out out(st->io.output_fd);
  om_terminal_trace& trace = st->terminal.trace;
  if (st->store.count > 0 && !was.moved) {
    om_terminal_leave_box_trace(st, &out, size.cols);
  } else {
    trace.cols = 0;  // drawn where nothing was, or after an erase that saved the cursor elsewhere
  }
  const int64_t box_width = om_render_box_width(st);  // one query serves every fill of the frame
  const bool to_edge = st->bounds.full_width;
  size_t region_set = 0, region_reset = 0;  // where the scroll region's set and reset end
  if (moving) {
    const int64_t old_top = st->store.top;
    if (old_top > top && old_top > st->bounds.top) {
      // The rows above the old frame scroll up, so that text printed there stays on screen.
      om_render_out_scroll_region(&out, st->bounds.top,
                                  old_top - 1 > st->bounds.top ? old_top - 1 : st->bounds.top);
      region_set = out.sent + out.len;
      om_render_out_address(&out, old_top - 1, 0);
      for (int64_t k = old_top - top; k > 0; --k) om_render_out_text(&out, "\r\n");
      om_render_out_scroll_reset(&out);
      region_reset = out.sent + out.len;
      trace.scrolled = static_cast<int32_t>(old_top - top);
      trace.scrolled_to = static_cast<int32_t>(old_top - 1);
    }
    int64_t from = old_top < top ? old_top : top;
    if (old_top < top && old_top >= st->bounds.top && !was.moved) {
      // The frame shrank: the rows above come back down over the rows it left, so that what was
      // printed there stays right above it and no blank row is left between it and what comes.
      om_render_out_scroll_region(&out, st->bounds.top, top - 1);
      region_set = out.sent + out.len;
      om_render_out_address(&out, st->bounds.top, 0);
      om_render_out_csi(&out, top - old_top, 'L');  // the old frame's rows go out at the bottom
      om_render_out_scroll_reset(&out);
      region_reset = out.sent + out.len;
      from = top;
      trace.scrolled = static_cast<int32_t>(old_top - top);
      trace.scrolled_to = top - 1;
    }
    const int64_t last = static_cast<int64_t>(st->bounds.top) + height - 1;
    for (int64_t r = from; r <= last; ++r) {
      om_render_out_address(&out, r, left);
      om_frame_fill(&out, box_width, to_edge);
      if (trace.cols > 0) om_terminal_box_wrote(st, r, to_edge ? 0 : box_width);
    }
    om_render_store_clear(st);  // a moving frame is drawn in full, whatever happens to the write
    old = 0;
  }

  for (int j = 0; j < shown; ++j) {
    const om_render_row& row = rows[j];
    if (j < old && j < st->store.count && same_row(j)) continue;
    om_render_out_address(&out, static_cast<int64_t>(top) + j, left);
    om_render_out_bytes(&out, row.text, row.text_len);
    const bool fill = j >= old || st->store.rows[j].width > row.width;
    if (fill) om_frame_fill(&out, box_width - row.width, to_edge);
    if (trace.cols > 0) {
      om_terminal_box_wrote(
          st, static_cast<int64_t>(top) + j,
          row.width + (fill && !to_edge && box_width > row.width ? box_width - row.width : 0));
    }
  }
  for (int j = shown; j < old; ++j) {
    om_render_out_address(&out, static_cast<int64_t>(top) + j, left);
    om_frame_fill(&out, box_width, to_edge);
    if (trace.cols > 0)
      om_terminal_box_wrote(st, static_cast<int64_t>(top) + j, to_edge ? 0 : box_width);
  }
  om_render_out_address(&out, static_cast<int64_t>(top) + window.cursor_row,
                        left + layout.cursor_col);
  trace.final_row = top + window.cursor_row;
  trace.final_col = static_cast<int32_t>(left + layout.cursor_col);

  if (om_render_out_flush(&out) != 0) {
    trace.cols = 0;
    if (region_set && out.sent >= region_set && out.sent < region_reset) {
      (void)om_write_all(st->io.output_fd, "\x1b[r", 3);  // best effort: already failing
    }
    om_store_error(st, "failed to write bounded terminal output");
    return -1;
  }
  // A moving frame cleared the store: nothing is known of it then.
  if (om_frame_record(st, layout, window, top, moving ? om_render_known_rows{} : known) != 0) {
    return -1;
  }
  om_render_store_holds(st, window.first);
  return 0;
}

// as_drawn: the size is known to be the one the last frame was drawn at, so the old frame is
// where it was drawn.
int om_frame_apply(om_state* st, const char* prompt, const om_terminal_size& size, bool as_drawn) {
  // One size query serves the layout's width, the window's height and telling a resize. The old
  // frame is found before the layout, which changes nothing of the store but must not run ahead
  // of it.
  const om_terminal_old old =
      as_drawn ? om_terminal_old{false, -1, -1, 0, 0, 0, 0} : om_terminal_old_frame(st, size);
  const int box_width = om_render_box_width_in(st, size);
  const om_render_layout* layout = om_render_kept_layout_at(st, prompt, box_width);
  if (!layout) {
    om_store_error(st, "failed to render editor state");
    return -1;
  }
  const int r = st->bounds.bounded ? om_frame_bounded(st, *layout, size, old)
                                   : om_frame_unbounded(st, *layout, size, box_width, old);
  if (r == 0 && !as_drawn) om_terminal_frame_drawn(st, size, old);
  return r;
}

}  // namespace

int om_render_apply(om_state* st, const char* prompt) {
  if (!st) return -1;
  return om_frame_apply(st, prompt, om_terminal_size_now(st), false);
}

int om_render_apply_at(om_state* st, const char* prompt,
                       const om_terminal_question& asked_nothing) {
  return om_frame_apply(st, prompt, asked_nothing.size, asked_nothing.size_as_drawn);
}

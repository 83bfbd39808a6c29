// Frame output: the layout compared with the store, and only what changed sent to the terminal.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "render/render.h"

namespace {

// Past this much a frame goes out in several writes; a frame that fits is one write.
constexpr size_t OM_RENDER_OUT_LIMIT = size_t{1} << 16;

const char om_render_spaces[] =
    "                                                                                "
    "                                                                                "
    "                                                                                ";
constexpr size_t OM_RENDER_SPACES_LEN = sizeof om_render_spaces - 1;

// The write discipline; done tells how many bytes the descriptor took, also after a failure.
int om_render_write(int fd, const char* bytes, size_t length, size_t* done) {
  size_t off = 0;
  while (off < length) {
    ssize_t n = write(fd, bytes + off, length - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // 0 bytes would loop forever; it is a failure like any error
    off += static_cast<size_t>(n);
  }
  *done = off;
  return off == length ? 0 : -1;
}

void om_render_out_direct(om_render_out* out, const char* bytes, size_t length) {
  size_t done = 0;
  if (om_render_write(out->fd, bytes, length, &done) != 0) out->failed = 1;
  out->sent += done;
}

// Decimal digits of v written backwards from end; the first digit's address. A sequence is
// formatted here by hand: a key's frame has one or two of them, and a printf costs more than the
// rest of the frame.
char* om_render_digits(char* end, unsigned long long v) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  return end;
}

// ESC [ n final, for n >= 1.
void om_render_out_csi1(om_render_out* out, unsigned long long n, char final) {
  char room[32];
  char* end = room + sizeof room;
  *--end = final;
  char* p = om_render_digits(end, n);
  *--p = '[';
  *--p = '\x1b';
  om_render_out_bytes(out, p, static_cast<size_t>(room + sizeof room - p));
}

}  // namespace

int om_write_all(int fd, const void* bytes, size_t length) {
  size_t done = 0;
  if (length && !bytes) return -1;
  return om_render_write(fd, static_cast<const char*>(bytes), length, &done);
}

int om_wchar(int fd, int byte) {
  unsigned char b = static_cast<unsigned char>(byte & 0xFF);
  return om_write_all(fd, &b, 1);
}

int om_write_cursor_up(int fd, int n) {
  if (n < 1) return 0;
  om_render_out out(fd);
  om_render_out_up(&out, n);
  return om_render_out_flush(&out);
}

int om_write_cursor_forward(int fd, int n) {
  if (n < 1) return 0;
  om_render_out out(fd);
  om_render_out_forward(&out, n);
  return om_render_out_flush(&out);
}

void om_render_out_bytes(om_render_out* out, const void* bytes, size_t length) {
  if (out->failed || length == 0) return;
  const char* b = static_cast<const char*>(bytes);
  if (out->len + length > out->cap && out->len + length <= OM_RENDER_OUT_LIMIT) {
    size_t cap = out->cap;
    while (cap < out->len + length) cap *= 2;
    if (cap > OM_RENDER_OUT_LIMIT) cap = OM_RENDER_OUT_LIMIT;
    const bool first = out->data == out->room;
    // Else the bytes go out in smaller writes.
    if (void* grown = first ? malloc(cap) : realloc(out->data, cap)) {
      if (first) memcpy(grown, out->room, out->len);
      out->data = static_cast<char*>(grown);
      out->cap = cap;
    }
  }
  if (out->len + length > out->cap) {
    if (om_render_out_flush(out) != 0) return;
    if (length > out->cap) {
      om_render_out_direct(out, b, length);
      return;
    }
  }
  memcpy(out->data + out->len, b, length);
  out->len += length;
}

void om_render_out_text(om_render_out* out, const char* text) {
  om_render_out_bytes(out, text, strlen(text));
}

void om_render_out_spaces(om_render_out* out, int64_t n) {
  while (n > 0 && !out->failed) {
    size_t k = n < static_cast<int64_t>(OM_RENDER_SPACES_LEN) ? static_cast<size_t>(n)
                                                              : OM_RENDER_SPACES_LEN;
    om_render_out_bytes(out, om_render_spaces, k);
    n -= static_cast<int64_t>(k);
  }
}

void om_render_out_up(om_render_out* out, int n) {
  if (n < 1) return;
  om_render_out_csi1(out, static_cast<unsigned long long>(n), 'A');
}

void om_render_out_forward(om_render_out* out, int n) {
  if (n < 1) return;
  om_render_out_csi1(out, static_cast<unsigned long long>(n), 'C');
}

void om_render_out_address(om_render_out* out, int64_t row, int64_t col) {
  // 64 bits: a box near the end of the int range must not overflow when 1 is added.
  char room[48];
  char* end = room + sizeof room;
  *--end = 'H';
  char* p = om_render_digits(end, static_cast<unsigned long long>(col < 0 ? 0 : col) + 1);
  *--p = ';';
  p = om_render_digits(p, static_cast<unsigned long long>(row < 0 ? 0 : row) + 1);
  *--p = '[';
  *--p = '\x1b';
  om_render_out_bytes(out, p, static_cast<size_t>(room + sizeof room - p));
}

int om_render_out_flush(om_render_out* out) {
  if (out->failed) return -1;
  if (out->len) {
    om_render_out_direct(out, out->data, out->len);
    out->len = 0;
  }
  return out->failed ? -1 : 0;
}

int om_clear_box_tail(om_state* st, int from_col) {
  om_render_out out(st->io.output_fd);
  om_render_out_spaces(&out, static_cast<int64_t>(om_box_width(st)) - from_col);
  return om_render_out_flush(&out);
}

namespace {

// The rows of a layout that are shown when at most limit rows fit: all of them, or a window
// whose last row is the cursor's unless the cursor lies among the first rows.
struct om_render_window {
  int first;
  int vis;
  int vcur;  // the cursor's row among the shown rows
};

om_render_window om_render_window_of(const om_render_layout& l, int limit) {
  int vis = l.count < limit ? l.count : limit;
  if (vis < 1) vis = 1;
  int first = l.cursor_row < vis ? 0 : l.cursor_row - vis + 1;
  if (first > l.count - vis) first = l.count - vis;
  if (first < 0) first = 0;
  return {first, vis, l.cursor_row - first};
}

bool om_render_row_same(const om_state* st, int j, const om_render_row& r) {
  return st->store.rows[j].len == r.text_len &&
         (r.text_len == 0 || memcmp(st->store.rows[j].text, r.text, r.text_len) == 0);
}

int om_render_record(om_state* st, const om_render_layout& l, const om_render_window& w, int top,
                     int same = 0, int same_from = INT_MAX) {
  if (om_render_store_update_known(st, &l, w.first, w.vis, w.vcur, l.cursor_col, top, same,
                                   same_from) != 0) {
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
int om_render_unbounded(om_state* st, const om_render_layout& l, int term_rows) {
  const om_render_window w = om_render_window_of(l, term_rows);
  const om_render_row* rows = l.rows + w.first;
  const int count = w.vis;
  // Rows below `equal` are known to match the store, so none is compared twice; nor are the
  // rows the layout kept as they were when the store took them, below `before` and from `from`.
  int before, from;
  om_render_known_rows(st, w.first, &before, &from);
  const int common = st->store.count < count ? st->store.count : count;
  int equal = before < common ? before : common;
  while (equal < common && (equal >= from || om_render_row_same(st, equal, rows[equal]))) ++equal;
  if (st->store.count == count && equal == count && st->store.top == -1 &&
      st->store.cursor_row == w.vcur && st->store.cursor_col == l.cursor_col) {
    om_render_store_holds(st, w.first);
    return 0;
  }

  om_render_out out(st->io.output_fd);
  if (st->store.count > 0) {
    om_render_out_text(&out, "\r");
    om_render_out_up(&out, st->store.cursor_row);
  }
  const int n = st->store.count > count ? st->store.count : count;
  static constexpr char breaks[] =
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  int pending = 0;  // line breaks not yet appended: the unchanged rows pass in one piece
  auto flush_breaks = [&] {
    while (pending > 0) {
      int k = pending < 16 ? pending : 16;
      om_render_out_bytes(&out, breaks, 2 * static_cast<size_t>(k));
      pending -= k;
    }
  };
  for (int i = 0; i < n; ++i) {
    if (!(i < count && i < st->store.count &&
          (i < equal || i >= from || om_render_row_same(st, i, rows[i])))) {
      flush_breaks();
      om_render_out_text(&out, "\r");
      if (i < count) om_render_out_bytes(&out, rows[i].text, rows[i].text_len);
      if (i >= count || (i < st->store.count && st->store.rows[i].width > rows[i].width)) {
        om_render_out_text(&out, "\x1b[0K");
      }
    }
    if (i < n - 1) ++pending;
  }
  flush_breaks();
  om_render_out_up(&out, n - 1 - w.vcur);
  om_render_out_text(&out, "\r");
  om_render_out_forward(&out, l.cursor_col);
  if (om_render_out_flush(&out) != 0) {
    om_store_error(st, "failed to write terminal output");
    return -1;
  }
  if (om_render_record(st, l, w, -1, equal, from) != 0) return -1;
  om_render_store_holds(st, w.first);
  return 0;
}

// Absolute addresses inside the box, the frame at its bottom.
int om_render_bounded(om_state* st, const om_render_layout& l) {
  const int height = om_box_height(st);
  const om_render_window w = om_render_window_of(l, height);
  const om_render_row* rows = l.rows + w.first;
  const int vis = w.vis;
  const int top = om_prompt_top(st, vis);
  const int64_t left = st->bounds.left;

  // Rows the layout kept as they were when the store took them need no comparing.
  int before, from;
  om_render_known_rows(st, w.first, &before, &from);
  auto same_row = [&](int j) {
    return j < before || j >= from || om_render_row_same(st, j, rows[j]);
  };
  int old = 0;
  bool moving = false;
  if (st->store.count == vis && st->store.top == top) {
    bool same = st->store.cursor_row == w.vcur && st->store.cursor_col == l.cursor_col;
    for (int j = 0; same && j < vis; ++j) same = same_row(j);
    if (same) {
      om_render_store_holds(st, w.first);
      return 0;
    }
    old = vis;
  } else if (st->store.count < 1) {
    old = 0;
  } else if (st->store.top == top) {
    old = st->store.count;
  } else {
    moving = true;
  }

  om_render_out out(st->io.output_fd);
  const int64_t box_width = om_box_width(st);  // one query serves every fill of the frame
  size_t region_set = 0, region_reset = 0;     // where the scroll region's set and reset end
  if (moving) {
    const int64_t old_top = st->store.top;
    if (old_top > top && old_top > st->bounds.top) {
      // The rows above the old frame scroll up, so that text printed there stays on screen.
      char room[48];
      const long long last = (old_top - 1 > st->bounds.top ? old_top - 1 : st->bounds.top) + 1;
      int r = snprintf(room, sizeof room, "\x1b[%lld;%lldr",
                       static_cast<long long>(st->bounds.top) + 1, last);
      if (r <= 0 || static_cast<size_t>(r) >= sizeof room) out.failed = 1;
      om_render_out_bytes(&out, room, out.failed ? 0 : static_cast<size_t>(r));
      region_set = out.sent + out.len;
      om_render_out_address(&out, old_top - 1, 0);
      for (int64_t k = old_top - top; k > 0; --k) om_render_out_text(&out, "\r\n");
      om_render_out_text(&out, "\x1b[r");
      region_reset = out.sent + out.len;
    }
    const int64_t from = old_top < top ? old_top : top;
    const int64_t last = static_cast<int64_t>(st->bounds.top) + height - 1;
    for (int64_t r = from; r <= last; ++r) {
      om_render_out_address(&out, r, left);
      om_render_out_spaces(&out, box_width);
    }
    om_render_store_clear(st);  // a moving frame is drawn in full, whatever happens to the write
    old = 0;
  }

  for (int j = 0; j < vis; ++j) {
    const om_render_row& row = rows[j];
    if (j < old && j < st->store.count && same_row(j)) continue;
    om_render_out_address(&out, static_cast<int64_t>(top) + j, left);
    om_render_out_bytes(&out, row.text, row.text_len);
    if (j >= old || st->store.rows[j].width > row.width) {
      om_render_out_spaces(&out, box_width - row.width);
    }
  }
  for (int j = vis; j < old; ++j) {
    om_render_out_address(&out, static_cast<int64_t>(top) + j, left);
    om_render_out_spaces(&out, box_width);
  }
  om_render_out_address(&out, static_cast<int64_t>(top) + w.vcur, left + l.cursor_col);

  if (om_render_out_flush(&out) != 0) {
    if (region_set && out.sent >= region_set && out.sent < region_reset) {
      (void)om_write_all(st->io.output_fd, "\x1b[r", 3);  // best effort: already failing
    }
    om_store_error(st, "failed to write bounded terminal output");
    return -1;
  }
  // A moving frame cleared the store: nothing is known of it then.
  if (om_render_record(st, l, w, top, moving ? 0 : before, moving ? INT_MAX : from) != 0) {
    return -1;
  }
  om_render_store_holds(st, w.first);
  return 0;
}

}  // namespace

int om_render_apply(om_editor* editor, const char* prompt) {
  om_state* st = om_state_of(editor);
  if (!st) return -1;
  // Unbounded, one size query serves both the layout's width and the window's height.
  om_terminal_size size{};
  bool asked = false;
  int w_box;
  if (st->bounds.bounded || (!st->bounds.full_width && st->bounds.width > 0)) {
    w_box = om_box_width(st);
  } else {
    size = om_terminal_query(st);
    asked = true;
    w_box = om_box_width_in(st, size);
  }
  const om_render_layout* layout = om_render_layout_at(editor, prompt, w_box);
  if (!layout) {
    om_store_error(st, "failed to render editor state");
    return -1;
  }
  if (st->bounds.bounded) return om_render_bounded(st, *layout);
  // Every terminal has a row, so a one-row frame needs no size for its window.
  int term_rows = 1;
  if (layout->count > 1) term_rows = asked ? size.rows : om_terminal_rows(st);
  return om_render_unbounded(st, *layout, term_rows);
}

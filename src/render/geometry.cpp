// The terminal size, the box that frames are laid out in, and where a bounded frame begins.
#include "render/geometry.h"

#include <sys/ioctl.h>
#include <time.h>

int64_t om_render_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

// The size is asked for at every use: there is no resize handler, so the next frame must see it.
bool om_geometry_query(const om_state* st, struct winsize* ws) {
  return ioctl(st->io.output_fd, TIOCGWINSZ, ws) == 0;
}

inline om_render_terminal_size om_geometry_kernel_size(const om_state* st) {
  struct winsize ws {};
  bool asked = om_geometry_query(st, &ws);
  om_render_terminal_size size{};
  if (asked && ws.ws_col != 0) {
    size.cols = ws.ws_col;
  } else if (st->bounds.full_width || st->bounds.width < 1) {
    size.cols = 80;  // not a terminal, or one that does not say: the classic size
  } else {
    size.cols = st->bounds.left + st->bounds.width;  // not a terminal: it ends at the fixed box
  }
  size.rows = asked && ws.ws_row != 0 ? ws.ws_row : 24;  // the same fallback, 80 x 24
  size.told = asked && ws.ws_col != 0 && ws.ws_row != 0;
  return size;
}

// tmux tells a program of a resize up to a quarter of a second after its screen changed when
// resizes come fast; what it said of its screen holds while the kernel's size is the one it
// lagged at, and not for long: the kernel's may have moved off and back since. Out of line, so
// that the query every frame makes stays small.
[[gnu::cold, gnu::noinline]] void om_geometry_screen_said(const om_state* st,
                                                          om_render_terminal_size* size) {
  if (size->told && size->cols == st->store.screen_for_cols &&
      size->rows == st->store.screen_for_lines &&
      om_render_clock_ms() - st->store.screen_said_ms < OM_RENDER_SCREEN_SIZE_HOLD_MS) {
    size->cols = st->store.screen_cols;
    size->rows = st->store.screen_lines;
  } else {
    st->store.screen_cols = 0;  // over: the kernel's size may come back to it later
  }
}

}  // namespace

om_render_terminal_size om_render_terminal_query_kernel(const om_state* st) {
  return om_geometry_kernel_size(st);
}

om_render_terminal_size om_render_terminal_query(const om_state* st) {
  om_render_terminal_size size = om_geometry_kernel_size(st);
  if (st->store.screen_cols > 0) [[unlikely]]
    om_geometry_screen_said(st, &size);
  return size;
}

int om_render_terminal_columns(const om_state* st) {
  return om_render_terminal_query(st).cols;
}

int om_render_terminal_rows(const om_state* st) {
  return om_render_terminal_query(st).rows;
}

int om_render_box_width_in(const om_state* st, const om_render_terminal_size& size) {
  if (!st->bounds.full_width && st->bounds.width > 0)
    return st->bounds.width;  // even past the terminal
  int c = size.cols;
  if (st->bounds.bounded && st->bounds.full_width) c -= st->bounds.left;
  return c < 1 ? 1 : c;
}

int om_render_box_width(const om_state* st) {
  if (!st->bounds.full_width && st->bounds.width > 0)
    return st->bounds.width;  // no query for a fixed width
  return om_render_box_width_in(st, om_render_terminal_query(st));
}

int om_render_box_height(const om_state* st) {
  if (!st->bounds.full_height && st->bounds.height > 0) return st->bounds.height;
  int r = om_render_terminal_rows(st);
  if (st->bounds.bounded && st->bounds.full_height) r -= st->bounds.top;
  return r < 1 ? 1 : r;
}

int om_render_prompt_top(const om_state* st, int rows) {
  int h = om_render_box_height(st);
  int n = rows < 1 ? 1 : rows;
  if (n > h) n = h;
  return st->bounds.top + h - n;  // n <= h, so never above the box's top
}

bool om_render_box_spans_terminal(const om_state* st) {
  // One query: the terminal may be resized between two.
  const om_render_terminal_size size = om_render_terminal_query(st);
  return st->bounds.left == 0 && om_render_box_width_in(st, size) >= size.cols;
}

// The box frames are laid out in, and where a bounded frame begins.
#include "render/geometry.h"

int om_render_box_width_in(const om_state* st, const om_terminal_size& size) {
  if (!st->bounds.full_width && st->bounds.width > 0)
    return st->bounds.width;  // even past the terminal
  int c = size.cols;
  if (st->bounds.bounded && st->bounds.full_width) c -= st->bounds.left;
  return c < 1 ? 1 : c;
}

int om_render_box_width(om_state* st) {
  if (!st->bounds.full_width && st->bounds.width > 0)
    return st->bounds.width;  // no query for a fixed width
  return om_render_box_width_in(st, om_terminal_size_now(st));
}

int om_render_box_height(om_state* st) {
  if (!st->bounds.full_height && st->bounds.height > 0) return st->bounds.height;
  int r = om_terminal_size_now(st).rows;
  if (st->bounds.bounded && st->bounds.full_height) r -= st->bounds.top;
  return r < 1 ? 1 : r;
}

int om_render_prompt_top(om_state* st, int rows) {
  int h = om_render_box_height(st);
  int n = rows < 1 ? 1 : rows;
  if (n > h) n = h;
  return st->bounds.top + h - n;  // n <= h, so never above the box's top
}

bool om_render_box_spans_terminal(om_state* st) {
  // One query: the terminal may be resized between two.
  const om_terminal_size size = om_terminal_size_now(st);
  return st->bounds.left == 0 && om_render_box_width_in(st, size) >= size.cols;
}

// Vertical motion: the offset on the screen row above or below that keeps the cursor's column.
#include "render/layout.h"

size_t om_render_move_vertical(om_state* st, const char* prompt, int delta) {
  if (!st) return 0;
  const size_t cursor = st->line.cursor;
  om_layout_scratch_scope s;
  // The layout the next frame draws, kept from the last one: a key on a long line costs the rows
  // it changes, not a layout of the whole line.
  const om_render_layout* layout = om_render_kept_layout(st, prompt);
  if (!layout) return cursor;
  long long target = static_cast<long long>(layout->cursor_row) + delta;
  // The prompt's rows above the line's first hold none of it.
  if (target < layout->line_row || target >= layout->count) return cursor;
  const om_render_row& row = layout->rows[target];
  const int goal = layout->cursor_col;
  int col = row.start_col;
  size_t pos = row.start;
  if (goal > col) {
    size_t p = row.start;
    pos = row.end;
    while (p < row.end) {
      om_layout_measured m;
      if (om_layout_measure(&s.scratch, st->line.buf, row.end, p, &m) != 0) return cursor;
      // A tab steps as one cluster with the marks it may carry, so the cursor never lands among
      // them.
      col += st->line.buf[p] == '\t' ? om_layout_tab_stop(col) : m.cw;
      if (col > goal) {
        pos = p;
        break;
      }
      p += m.n;
    }
  }
  return pos;
}

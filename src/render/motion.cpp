// Vertical motion: the offset on the screen row above or below that keeps the cursor's column.
#include "render/layout.h"
#include "text/text.h"

size_t om_render_move_vertical(om_state* st, const char* prompt, int delta) {
  if (!st) return 0;
  const size_t cursor = st->line.cursor;
  om_render_scratch_scope s;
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
      int w = 0;
      size_t n = om_utf8_cluster_len_width(st->line.buf, row.end, p, &w);
      if (n == 0) n = 1;
      if (st->line.buf[p] == '\t') {
        // The whole cluster, as the layout steps: a tab can carry marks, and the cursor must not
        // land among them.
        col += 8 - col % 8;
      } else {
        const char* bytes;
        size_t drawn;
        if (om_render_cluster_form(&s.scratch, st->line.buf + p, n, w, &bytes, &drawn, &w) != 0) {
          return cursor;
        }
        col += w;
      }
      if (col > goal) {
        pos = p;
        break;
      }
      p += n;
    }
  }
  return pos;
}

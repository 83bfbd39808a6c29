// Vertical motion: the cursor moves to the screen row above or below, keeping its column.
#include <stdlib.h>

#include "render/render.h"
#include "text/text.h"

int om_move_visual(om_editor* editor, const char* prompt, int delta) {
  om_state* st = om_state_of(editor);
  if (!st) return 0;
  om_scratch_scope s;
  // The layout the next frame draws, kept from the last one: a key on a long line costs the rows
  // it changes, not a layout of the whole line.
  const om_render_layout* layout = om_render_layout_of(editor, prompt);
  if (!layout) return 0;
  long long target = static_cast<long long>(layout->cursor_row) + delta;
  if (target < 0 || target >= layout->count) return 0;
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
          return 0;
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
  if (pos == st->line.cursor) return 0;
  st->line.cursor = pos;
  return 1;
}

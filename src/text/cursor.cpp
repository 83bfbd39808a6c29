// Cursor placement by the host: clamped to the text, rounded down to a cluster start.
#include "text/text.h"

int32_t om_buf_set_cursor_slot(om_editor* editor, size_t pos) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  const om_line& line = st->line;
  size_t start = 0;
  if (pos >= line.len) {
    start = pos;  // clamped by the move
  } else {
    // Every cluster before len is at least one byte long, so the walk ends.
    for (;;) {
      size_t n = om_cluster_len_width(line.buf, line.len, start, nullptr);
      if (start + n > pos) break;
      start += n;
    }
  }
  om_buf_move(&st->line, start);
  return OM_OK;
}

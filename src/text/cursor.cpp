// Cursor placement by the host: clamped to the text, rounded down to a cluster start.
#include "text/text.h"

int32_t om_buf_set_cursor_slot(om_editor* editor, size_t pos) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  size_t target = pos < st->line.len ? pos : st->line.len;
  if (target == 0 || !st->line.buf) {
    st->line.cursor = 0;
  } else if (pos >= st->line.len) {
    st->line.cursor = st->line.len;
  } else {
    size_t b = 0;
    for (;;) {
      if (b >= st->line.len || b == target) {
        st->line.cursor = target;
        break;
      }
      size_t c = om_utf8_cluster_len_width(st->line.buf, st->line.len, b, nullptr);
      if (c == 0) {
        st->line.cursor = target;
        break;
      }
      if (target >= b + c) {
        b += c;
      } else {
        st->line.cursor = b;
        break;
      }
    }
  }
  return OM_OK;
}

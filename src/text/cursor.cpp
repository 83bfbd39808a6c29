// Cursor placement by the host: clamped to the text, rounded down to a cluster start.
#include "text/text.h"

int32_t om_set_cursor_method(om_editor* editor, size_t pos) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  size_t target = pos < st->len ? pos : st->len;
  if (target == 0 || !st->buf) {
    st->cursor = 0;
  } else if (pos >= st->len) {
    st->cursor = st->len;
  } else {
    size_t b = 0;
    for (;;) {
      if (b >= st->len || b == target) {
        st->cursor = target;
        break;
      }
      size_t c = om_utf8_cluster_len_width(st->buf, st->len, b, nullptr);
      if (c == 0) {
        st->cursor = target;
        break;
      }
      if (target >= b + c) {
        b += c;
      } else {
        st->cursor = b;
        break;
      }
    }
  }
  return OM_OK;
}

// The render store: what the last frame put on the screen.
#include <stdlib.h>
#include <string.h>

#include "render/render.h"

int om_render_store_update(om_state* st, const om_render_layout* layout, int first, int count,
                           int cursor_row, int cursor_col, int top) {
  return om_render_store_update_known(st, layout, first, count, cursor_row, cursor_col, top, 0);
}

int om_render_store_update_known(om_state* st, const om_render_layout* layout, int first, int count,
                                 int cursor_row, int cursor_col, int top, int same, int same_from) {
  om_render_store_forget(st);
  if (count > st->store_cap) {
    auto* text = static_cast<char**>(realloc(st->store_text, sizeof(char*) * count));
    if (!text) return -1;
    st->store_text = text;
    auto* len = static_cast<size_t*>(realloc(st->store_len, sizeof(size_t) * count));
    if (!len) return -1;
    st->store_len = len;
    auto* width = static_cast<int32_t*>(realloc(st->store_width, sizeof(int32_t) * count));
    if (!width) return -1;
    st->store_width = width;
    for (int i = st->store_cap; i < count; ++i) {
      st->store_text[i] = nullptr;
      st->store_len[i] = 0;
      st->store_width[i] = 0;
    }
    st->store_cap = count;
  }
  for (int i = 0; i < count; ++i) {
    const om_render_row& r = layout->rows[first + i];
    if ((i < same || i >= same_from) && i < st->store_count) {
      st->store_width[i] = r.width;
      continue;
    }
    if (st->store_text[i] && st->store_len[i] == r.text_len &&
        (r.text_len == 0 || memcmp(st->store_text[i], r.text, r.text_len) == 0)) {
      st->store_width[i] = r.width;  // the same bytes: the copy already there serves
      continue;
    }
    auto* copy = static_cast<char*>(malloc(r.text_len + 1));
    if (!copy) return -1;
    if (r.text_len) memcpy(copy, r.text, r.text_len);
    copy[r.text_len] = '\0';
    free(st->store_text[i]);
    st->store_text[i] = copy;
    st->store_len[i] = r.text_len;
    st->store_width[i] = r.width;
  }
  // Up to store_cap, not store_count: an update that ran out of memory halfway may have left
  // copies past the recorded rows.
  for (int i = count; i < st->store_cap; ++i) {
    free(st->store_text[i]);
    st->store_text[i] = nullptr;
    st->store_len[i] = 0;
    st->store_width[i] = 0;
  }
  st->store_count = count;
  st->store_top = top;
  st->store_cursor_row = cursor_row;
  st->store_cursor_col = cursor_col;
  return 0;
}

void om_render_store_clear(om_state* st) {
  om_render_store_forget(st);
  for (int i = 0; i < st->store_cap; ++i) free(st->store_text[i]);  // see the update above
  free(st->store_text);
  free(st->store_len);
  free(st->store_width);
  st->store_text = nullptr;
  st->store_len = nullptr;
  st->store_width = nullptr;
  st->store_count = 0;
  st->store_cursor_row = 0;
  st->store_cursor_col = 0;
  st->store_cap = 0;
}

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
  if (count > st->store.cap) {
    auto* rows = static_cast<om_store_row*>(realloc(st->store.rows, sizeof(om_store_row) * count));
    if (!rows) return -1;
    st->store.rows = rows;
    for (int i = st->store.cap; i < count; ++i) rows[i] = om_store_row{};
    st->store.cap = count;
  }
  for (int i = 0; i < count; ++i) {
    const om_render_row& r = layout->rows[first + i];
    if ((i < same || i >= same_from) && i < st->store.count) {
      st->store.rows[i].width = r.width;
      continue;
    }
    if (st->store.rows[i].text && st->store.rows[i].len == r.text_len &&
        (r.text_len == 0 || memcmp(st->store.rows[i].text, r.text, r.text_len) == 0)) {
      st->store.rows[i].width = r.width;  // the same bytes: the copy already there serves
      continue;
    }
    auto* copy = static_cast<char*>(malloc(r.text_len + 1));
    if (!copy) return -1;
    if (r.text_len) memcpy(copy, r.text, r.text_len);
    copy[r.text_len] = '\0';
    free(st->store.rows[i].text);
    st->store.rows[i].text = copy;
    st->store.rows[i].len = r.text_len;
    st->store.rows[i].width = r.width;
  }
  // Up to store_cap, not store_count: an update that ran out of memory halfway may have left
  // copies past the recorded rows.
  for (int i = count; i < st->store.cap; ++i) {
    free(st->store.rows[i].text);
    st->store.rows[i] = om_store_row{};
  }
  st->store.count = count;
  st->store.top = top;
  st->store.cursor_row = cursor_row;
  st->store.cursor_col = cursor_col;
  return 0;
}

void om_render_store_clear(om_state* st) {
  om_render_store_forget(st);
  for (int i = 0; i < st->store.cap; ++i) free(st->store.rows[i].text);  // see the update above
  free(st->store.rows);
  st->store.rows = nullptr;
  st->store.count = 0;
  st->store.cursor_row = 0;
  st->store.cursor_col = 0;
  st->store.cap = 0;
}

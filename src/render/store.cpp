// The render store: what the last frame put on the screen, and which of its rows the kept layout
// has left as they were, so that a frame need not compare them.
#include "render/store.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "memory.h"
#include "render/terminal.h"

int om_render_store_update(om_state* st, const om_render_layout* layout, int first, int count,
                           int cursor_row, int cursor_col, int top, om_render_known_rows known) {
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
    if ((i < known.before || i >= known.from) && i < st->store.count) {
      st->store.rows[i].width = r.width;
      continue;
    }
    if (st->store.rows[i].text && st->store.rows[i].len == r.text_len &&
        (r.text_len == 0 || memcmp(st->store.rows[i].text, r.text, r.text_len) == 0)) {
      st->store.rows[i].width = r.width;  // the same bytes: the copy already there serves
      continue;
    }
    char* copy = om_memory_copy(r.text, r.text_len);
    if (!copy) return -1;
    free(st->store.rows[i].text);
    st->store.rows[i].text = copy;
    st->store.rows[i].len = r.text_len;
    st->store.rows[i].width = r.width;
  }
  // Up to cap, not count: an update that ran out of memory halfway may have left copies past the
  // recorded rows.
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
  om_terminal_store_cleared(st);
  st->store.cursor_row = 0;
  st->store.cursor_col = 0;
  st->store.cap = 0;
}

void om_render_store_free(om_state* st) {
  om_render_store_clear(st);
  om_render_kept_free(st);
}

om_render_known_rows om_render_store_known(const om_state* st, int first) {
  const om_store_known& k = st->store.known;
  if (!k.valid || k.first != first) return {};
  om_render_known_rows rows;
  rows.before = k.clean_before > first ? k.clean_before - first : 0;
  rows.from = k.clean_from == INT_MAX ? INT_MAX : k.clean_from > first ? k.clean_from - first : 0;
  return rows;
}

void om_render_store_holds(om_state* st, int first) {
  st->store.known = om_store_known{true, first, INT_MAX, 0};
}

void om_render_store_kept(om_state* st, int before, int from) {
  om_store_known& k = st->store.known;
  if (before < k.clean_before) k.clean_before = before;
  if (from > k.clean_from) k.clean_from = from;  // INT_MAX: none stayed where it was
}

void om_render_store_forget(om_state* st) {
  st->store.known.valid = false;
}

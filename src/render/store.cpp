// The render store: what the last frame put on the screen, and which of its rows the kept layout
// has left as they were, so that a frame need not compare them.
#include "render/store.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "memory.h"
#include "render/terminal.h"

namespace {

// Row i takes the bytes of r, in the buffer it has when they fit. -1 when memory runs out, the row
// as it was.
[[nodiscard]] int om_store_take_row(om_store_row* row, const om_render_row& r) {
  if (row->text && row->len == r.text_len &&
      (r.text_len == 0 || memcmp(row->text, r.text, r.text_len) == 0)) {
    row->width = r.width;  // the same bytes: what is there already serves
    return 0;
  }
  if (!row->text || r.text_len + 1 > row->cap) {
    const size_t cap = om_memory_grow(row->cap, r.text_len + 1, 64);  // a row of 80 columns or so
    auto* text = static_cast<char*>(cap == 0    ? nullptr
                                    : row->text ? realloc(row->text, cap)
                                                : malloc(cap));
    if (!text) return -1;
    row->text = text;
    row->cap = cap;
  }
  if (r.text_len) memcpy(row->text, r.text, r.text_len);
  row->text[r.text_len] = '\0';
  row->len = r.text_len;
  row->width = r.width;
  return 0;
}

}  // namespace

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
  // Only the rows that may have changed are looked at: those below known.before and, of the
  // rows stored, those from known.from on hold these bytes already, and the width that goes
  // with them. Rows past count keep their buffers for later frames.
  const int had = st->store.count;
  const int same_to = known.before < had ? known.before : had;
  const int same_from = known.from < had ? known.from : had;
  const int same_end = had < count ? had : count;
  for (int i = same_to; i < count; ++i) {
    if (i >= same_from && i < same_end) {
      i = same_end - 1;
      continue;
    }
    if (om_store_take_row(&st->store.rows[i], layout->rows[first + i]) != 0) return -1;
  }
  st->store.count = count;
  st->store.top = top;
  st->store.cursor_row = cursor_row;
  st->store.cursor_col = cursor_col;
  return 0;
}

void om_render_store_clear(om_state* st) {
  om_render_store_forget(st);
  for (int i = 0; i < st->store.cap; ++i) free(st->store.rows[i].text);  // past count too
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

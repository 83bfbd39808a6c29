// The layout of the last frame, kept so that a key costs the rows it changes, not the whole line.
//
// The walk looks only forward: a row that begins outside a tab is laid out from its first byte
// with col = indent, whatever came before. So after an edit the rows before it stay, once no
// decision taken in them can see the changed bytes; the walk restarts at such a row and, past
// the edit and the cursor, takes the earlier rows over as soon as one begins at the same bytes.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "render/render.h"

struct om_render_cache {
  om_render_layout layout;
  char* buf;  // the line that layout shows
  size_t len;
  size_t cap;
  size_t cursor;
  char* prompt;  // the prompt is compared by its bytes, not by its address
  size_t prompt_len;
  int w_box;
  int p_width;
  bool extra_row;       // the last row is there only for a cursor at the end
  om_render_row* tail;  // room for the rows after a restart
  int tail_cap;
};

namespace {

bool om_cache_is_separator(unsigned char c) {
  if (c > 0x20 && c < 0x7f) return false;
  return c == 0 || isspace(c);
}

size_t om_cache_common_prefix(const char* a, const char* b, size_t n) {
  if (memcmp(a, b, n) == 0) return n;
  size_t lo = 0, hi = n;  // equal below lo, a difference below hi
  while (hi - lo > 64) {
    size_t mid = lo + (hi - lo) / 2;
    if (memcmp(a + lo, b + lo, mid - lo) == 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (lo < hi && a[lo] == b[lo]) ++lo;
  return lo;
}

// Equal bytes at the ends of a and b, at most limit of them.
size_t om_cache_common_suffix(const char* a, size_t an, const char* b, size_t bn, size_t limit) {
  const char* ae = a + an;
  const char* be = b + bn;
  if (memcmp(ae - limit, be - limit, limit) == 0) return limit;
  size_t lo = 0, hi = limit;
  while (hi - lo > 64) {
    size_t mid = lo + (hi - lo) / 2;
    if (memcmp(ae - mid, be - mid, mid - lo) == 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (lo < hi && ae[-1 - static_cast<ptrdiff_t>(lo)] == be[-1 - static_cast<ptrdiff_t>(lo)]) {
    ++lo;
  }
  return lo;
}

// Whether the rows before row j keep every decision when the bytes from d on change. A decision
// at p looks at the rest of p's word, or at a run of spaces and the word after it, and at a few
// bytes past a cluster. A word that ends in [S, d) with room to spare bounds all of them; a word
// that runs through [S, d) bounds them too when more than a row's room of it lies before the row
// ahead of d, since a word test only breaks for a rest that fits in a row. A joiner glues the
// next code point, separator or not, so near one nothing is assumed.
bool om_cache_prefix_holds(const om_render_layout& l, int j, int r, const char* buf, size_t d,
                           int room) {
  const size_t s = l.rows[j].start;
  if (d < s + 8) return false;
  for (const char* p = buf + s; (p = static_cast<const char*>(memchr(p, 0xe2, buf + d - p)));) {
    if (p + 2 < buf + d && static_cast<unsigned char>(p[1]) == 0x80 &&
        static_cast<unsigned char>(p[2]) == 0x8d) {
      return false;
    }
    if (++p >= buf + d) break;
  }
  bool word = false, any_sep = false;
  for (size_t k = s; k < d; ++k) {
    if (om_cache_is_separator(static_cast<unsigned char>(buf[k]))) {
      any_sep = true;
      if (word && k + 4 <= d) return true;
    } else {
      word = true;
    }
  }
  if (any_sep || r - 1 <= j || r >= l.count || d < l.rows[r - 1].start + 4) return false;
  long long width = 0;
  for (int k = j; k <= r - 2; ++k) width += l.rows[k].width - l.rows[k].start_col;
  return width > room;
}

// Index of the last row whose start is at or before pos.
int om_cache_row_at(const om_render_layout& l, size_t pos) {
  int lo = 0, hi = l.count;
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    if (l.rows[mid].start <= pos) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void om_cache_drop_layout(om_render_cache* c) {
  om_render_layout_free(&c->layout);
  c->len = 0;
  c->w_box = -1;
}

[[nodiscard]] int om_cache_keep_line(om_render_cache* c, const om_state* st, size_t d, size_t t) {
  if (st->len + 1 > c->cap) {
    size_t cap = c->cap ? c->cap : 256;
    while (cap < st->len + 1) cap *= 2;
    auto* grown = static_cast<char*>(realloc(c->buf, cap));
    if (!grown) return -1;
    c->buf = grown;
    c->cap = cap;
  }
  if (t) memmove(c->buf + st->len - t, c->buf + c->len - t, t);
  if (st->len - t > d) memcpy(c->buf + d, st->buf + d, st->len - t - d);
  c->len = st->len;
  c->cursor = st->cursor;
  return 0;
}

[[nodiscard]] int om_cache_keep_prompt(om_render_cache* c, const char* prompt, size_t n) {
  auto* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) return -1;
  memcpy(copy, prompt, n + 1);
  free(c->prompt);
  c->prompt = copy;
  c->prompt_len = n;
  return 0;
}

}  // namespace

const om_render_layout* om_render_layout_of(om_editor* editor, const char* prompt) {
  om_state* st = om_state_of(editor);
  if (!st) return nullptr;
  if (!st->render_cache) {
    st->render_cache = static_cast<om_render_cache*>(calloc(1, sizeof(om_render_cache)));
    if (!st->render_cache) return nullptr;
    st->render_cache->w_box = -1;
  }
  om_render_cache* c = st->render_cache;
  const char* p = prompt ? prompt : "";
  const size_t p_len = strlen(p);
  const int w_box = om_box_width(st);
  const bool same_frame = c->layout.count > 0 && c->w_box == w_box && c->prompt &&
                          c->prompt_len == p_len && memcmp(c->prompt, p, p_len) == 0;
  const om_layout_input in{st->buf, st->len, st->cursor, w_box,
                           same_frame ? c->p_width : om_render_prompt_width(prompt)};

  if (!same_frame) {
    om_cache_drop_layout(c);
    if (om_cache_keep_prompt(c, p, p_len) != 0) return nullptr;
    om_layout_tail none{};
    if (om_render_begin(in, prompt, &c->layout) != 0 ||
        om_render_walk(in, &c->layout, 0, &none) != 0 || om_cache_keep_line(c, st, 0, 0) != 0) {
      om_cache_drop_layout(c);
      return nullptr;
    }
    c->w_box = w_box;
    c->p_width = in.p_width;
    c->extra_row = none.extra_row;
    return &c->layout;
  }

  const size_t shorter = c->len < st->len ? c->len : st->len;
  const size_t d = om_cache_common_prefix(c->buf, st->buf, shorter);
  const bool unchanged = c->len == st->len && d == st->len;
  if (unchanged && c->cursor == st->cursor) return &c->layout;
  const size_t t =
      unchanged ? 0 : om_cache_common_suffix(c->buf, c->len, st->buf, st->len, shorter - d);
  const int room = in.w_box - (in.p_width < in.w_box ? in.p_width : in.w_box - 1);

  // The restart: a row that begins at or before the cursor and outside a tab, and, after an
  // edit, one before the edit's row whose decisions the edit cannot reach.
  om_render_layout& l = c->layout;
  int j;
  if (unchanged) {
    j = om_cache_row_at(l, st->cursor);
    while (j > 0 && st->buf[l.rows[j].start] == '\t') --j;
  } else {
    const int r = om_cache_row_at(l, d);
    j = 0;
    for (int k = r, tries = 0; k >= 1 && tries < 8; --k) {
      if (l.rows[k].start > st->cursor || st->buf[l.rows[k].start] == '\t') continue;
      ++tries;
      if (om_cache_prefix_holds(l, k, r, st->buf, d, room > 1 ? room : 1)) {
        j = k;
        break;
      }
    }
  }

  // Rows from the restart on move aside; row 0 never lines up with anything.
  const int first_tail = j > 0 ? j : 1;
  const int tail_count = l.count - first_tail;
  if (tail_count > c->tail_cap) {
    auto* grown = static_cast<om_render_row*>(
        realloc(c->tail, sizeof(om_render_row) * static_cast<size_t>(tail_count)));
    if (!grown) {
      om_cache_drop_layout(c);
      return nullptr;
    }
    c->tail = grown;
    c->tail_cap = tail_count;
  }
  if (tail_count > 0) {
    memcpy(c->tail, l.rows + first_tail, sizeof(om_render_row) * static_cast<size_t>(tail_count));
  }
  om_layout_tail tail{c->tail,
                      tail_count > 0 ? tail_count : 0,
                      unchanged ? 0 : st->len - t,
                      static_cast<long long>(st->len) - static_cast<long long>(c->len),
                      c->extra_row,
                      -1,
                      false};
  if (j == 0) {
    free(l.rows[0].text);
  }
  l.count = j;
  int rc;
  if (j == 0) {
    l.count = 0;
    rc = om_render_begin(in, prompt, &l);
    if (rc == 0) rc = om_render_walk(in, &l, 0, &tail);
  } else {
    l.cursor_row = 0;
    l.cursor_col = 0;  // the cursor lies at or after row j's start, so the walk meets it
    rc = om_render_walk(in, &l, l.rows[j].start, &tail);
    if (rc == 1) {  // not a row to restart at: from the top, the rows after it still line up
      for (int k = 1; k < j; ++k) free(l.rows[k].text);
      free(l.rows[0].text);
      l.count = 0;
      rc = om_render_begin(in, prompt, &l);
      if (rc == 0) rc = om_render_walk(in, &l, 0, &tail);
    }
  }
  // Rows that were not taken over go; those taken were moved and left null behind.
  for (int k = 0; k < tail.count; ++k) free(c->tail[k].text);
  if (rc != 0 || om_cache_keep_line(c, st, d, t) != 0) {
    om_cache_drop_layout(c);
    return nullptr;
  }
  c->extra_row = tail.taken_from >= 0 ? false : tail.extra_row;
  return &c->layout;
}

void om_render_cache_free(om_state* st) {
  om_render_cache* c = st->render_cache;
  if (!c) return;
  om_render_layout_free(&c->layout);
  free(c->buf);
  free(c->prompt);
  free(c->tail);
  free(c);
  st->render_cache = nullptr;
}

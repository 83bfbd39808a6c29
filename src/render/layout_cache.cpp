// The layout of the last frame, kept so that a key costs the rows it changes, not the whole line.
//
// The walk looks only forward: a row that begins outside a tab is laid out from its first byte
// with col = indent, whatever came before. So after an edit the rows before it stay, once no
// decision taken in them can see the changed bytes; the walk restarts at such a row and, past
// the edit and the cursor, takes the earlier rows over as soon as one begins at the same bytes.
// Better still, the walk resumes inside a row at the start of the last run of spaces before the
// edit (a mark), where nothing before looked further: a key typed at the end of a line then
// walks its last word, not its last row or two.
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include "render/render.h"

namespace {
constexpr int OM_CACHE_MARKS = 16;
}  // namespace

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
  // White space is the locale's: the thread's locale and the global one's character type name
  // that the layout saw, so that a host's setlocale between frames lays the line out afresh.
  locale_t locale;
  char* ctype;
  om_render_separators separators;       // of that locale
  om_layout_mark marks[OM_CACHE_MARKS];  // of the walks that built layout, in buffer order
  int marks_len;
  om_layout_cluster clusters[OM_LAYOUT_CLUSTERS];  // the last word measured, of buf
  int clusters_len;
  size_t last_cap;  // bytes allocated for the last row's text, when known; else 0
  // The store holds rows from stored_first of the layout as it was then; of the rows now, those
  // below clean_before and from clean_from on are still as they were, at the same index.
  bool stored;
  int stored_first;
  int clean_before;
  int clean_from;
};

namespace {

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

// What [s, d) holds, for telling whether the rows before s keep every decision when the bytes
// from d on change. A decision at p looks at the rest of p's word, or at a run of spaces and the
// word after it, and at a few bytes past a cluster. A word that ends in [s, d) with room to spare
// bounds all of them; a word that runs through [s, d) bounds them too when more than a row's room
// of it lies before the row ahead of d, since a word test only breaks for a rest that fits in a
// row. A joiner glues the next code point, separator or not, so near one nothing is assumed.
// The window grows backwards a row at a time, each byte looked at once.
struct om_cache_window {
  const char* buf;
  const bool* sep;
  size_t d;
  size_t s;
  bool joiner = false;
  bool bounded = false;  // a word, then a separator at least 4 bytes before d
  bool any_sep = false;
  bool late_sep = false;  // a separator at least 4 bytes before d

  om_cache_window(const char* b, const om_render_separators& table, size_t at)
      : buf(b), sep(table.is), d(at), s(at) {}

  void extend(size_t to) {
    const auto* u = reinterpret_cast<const unsigned char*>(buf);
    for (const char* p = buf + to; p < buf + s;) {
      p = static_cast<const char*>(memchr(p, 0xe2, static_cast<size_t>(buf + s - p)));
      if (!p) break;
      size_t k = static_cast<size_t>(p - buf);
      if (k + 2 < d && u[k + 1] == 0x80 && u[k + 2] == 0x8d) joiner = true;
      ++p;
    }
    bool word = false;
    bool sep_here = false;
    for (size_t k = to; k < s; ++k) {
      if (u[k] > 0x20 && u[k] < 0x7f) {  // printable ASCII, most of any line
        word = true;
        k = om_render_graphic_end(buf, k, s) - 1;
        continue;
      }
      auto c = u[k];
      if (sep[c]) {
        any_sep = true;
        if (k + 4 <= d) {
          if (word) bounded = true;
          sep_here = true;
        }
      } else {
        word = true;
      }
    }
    if (word && late_sep) bounded = true;  // every separator already seen lies after this word
    late_sep = late_sep || sep_here;
    s = to;
  }

  static bool om_plain_ascii(const char* buf, size_t from, size_t to) {
    return from < to && om_render_graphic_end(buf, from, to) == to;
  }

  // last_plain: row r - 1 is printable ASCII; its clusters before d then keep a column each
  // however the bytes from d on change, so it counts towards the room with the full rows.
  // The row's own start must not move either: the cluster there keeps its bytes and width, and
  // inside a word that runs on, the row before must be full, for a word test at s may no longer
  // fire where the wrap still does.
  bool prefix_holds(const om_render_layout& l, int j, int r, int room, int* last_plain, int w_box,
                    size_t len) const {
    if (d < s + 8 || joiner) return false;
    if (!bounded && (any_sep || r >= l.count || r - 1 < j || j < 1 || s < 1)) return false;
    size_t n = 0;
    const int cw = om_render_cluster_at(buf, len, s, &n);
    if (cw < 0 || s + n + 4 > d) return false;
    if (bounded) return true;
    const om_render_row& before = l.rows[j - 1];
    if (sep[static_cast<unsigned char>(buf[s - 1])] ||
        (before.width < w_box && before.width + cw <= w_box)) {
      return false;
    }
    long long width = 0;
    for (int k = j; k <= r - 2; ++k) width += l.rows[k].width - l.rows[k].start_col;
    if (*last_plain < 0) *last_plain = om_plain_ascii(buf, l.rows[r - 1].start, l.rows[r].start);
    if (*last_plain) width += l.rows[r - 1].width - l.rows[r - 1].start_col;
    if (width > room) return true;
    // A row's room of the word, and before it a row of the same word in printable ASCII: every
    // position before s has a column of its own ahead of that room.
    return width == room && j >= 1 && om_plain_ascii(buf, l.rows[j - 1].start, s);
  }
};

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
  c->last_cap = 0;
  c->marks_len = 0;
  c->clusters_len = 0;
  c->stored = false;
  c->len = 0;
  c->w_box = -1;
}

[[nodiscard]] int om_cache_keep_line(om_render_cache* c, const om_state* st, size_t d, size_t t) {
  if (st->line.len + 1 > c->cap) {
    size_t cap = c->cap ? c->cap : 256;
    while (cap < st->line.len + 1) cap *= 2;
    auto* grown = static_cast<char*>(realloc(c->buf, cap));
    if (!grown) return -1;
    c->buf = grown;
    c->cap = cap;
  }
  if (t) memmove(c->buf + st->line.len - t, c->buf + c->len - t, t);
  if (st->line.len - t > d) memcpy(c->buf + d, st->line.buf + d, st->line.len - t - d);
  c->len = st->line.len;
  c->cursor = st->line.cursor;
  return 0;
}

char* om_cache_copy(const char* text) {
  size_t n = strlen(text);
  auto* copy = static_cast<char*>(malloc(n + 1));
  if (copy) memcpy(copy, text, n + 1);
  return copy;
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
  return om_render_layout_at(editor, prompt, om_box_width(st));
}

const om_render_layout* om_render_layout_at(om_editor* editor, const char* prompt, int w_box) {
  om_state* st = om_state_of(editor);
  if (!st) return nullptr;
  if (!st->store.cache) {
    st->store.cache = static_cast<om_render_cache*>(calloc(1, sizeof(om_render_cache)));
    if (!st->store.cache) return nullptr;
    st->store.cache->w_box = -1;
  }
  om_render_cache* c = st->store.cache;
  const char* p = prompt ? prompt : "";
  const size_t p_len = strlen(p);
  const locale_t locale = uselocale(static_cast<locale_t>(0));
  const char* ctype = setlocale(LC_CTYPE, nullptr);  // asks, changes nothing
  if (!ctype) ctype = "";
  const bool same_locale = c->ctype && c->locale == locale && strcmp(c->ctype, ctype) == 0;
  const bool same_frame = c->layout.count > 0 && c->w_box == w_box && c->prompt &&
                          c->prompt_len == p_len && memcmp(c->prompt, p, p_len) == 0 && same_locale;
  if (!same_locale) om_render_separators_fill(&c->separators);  // a new locale lays out afresh
  const om_layout_input in{st->line.buf,
                           st->line.len,
                           st->line.cursor,
                           w_box,
                           same_frame ? c->p_width : om_render_prompt_width(prompt),
                           &c->separators};

  if (!same_frame) {
    om_cache_drop_layout(c);
    if (om_cache_keep_prompt(c, p, p_len) != 0) return nullptr;
    if (!same_locale) {
      char* copy = om_cache_copy(ctype);
      if (!copy) return nullptr;
      free(c->ctype);
      c->ctype = copy;
      c->locale = locale;
    }
    om_layout_tail none{};
    none.marks = c->marks;
    none.marks_cap = OM_CACHE_MARKS;
    none.clusters = c->clusters;  // none kept: the line may be another
    if (om_render_begin(in, prompt, &c->layout) != 0 ||
        om_render_walk(in, &c->layout, 0, &none) != 0 || om_cache_keep_line(c, st, 0, 0) != 0) {
      om_cache_drop_layout(c);
      return nullptr;
    }
    c->w_box = w_box;
    c->p_width = in.p_width;
    c->extra_row = none.extra_row;
    c->marks_len = none.marks_len;
    c->clusters_len = none.clusters_len;
    c->last_cap = none.row_cap;
    c->stored = false;  // a layout of another width, prompt or locale: rows move or change
    return &c->layout;
  }

  const size_t shorter = c->len < st->line.len ? c->len : st->line.len;
  const size_t d = om_cache_common_prefix(c->buf, st->line.buf, shorter);
  const bool unchanged = c->len == st->line.len && d == st->line.len;
  if (unchanged && c->cursor == st->line.cursor) return &c->layout;
  const size_t t =
      unchanged ? 0
                : om_cache_common_suffix(c->buf, c->len, st->line.buf, st->line.len, shorter - d);
  const int room = in.w_box - (in.p_width < in.w_box ? in.p_width : in.w_box - 1);

  // The latest mark before the change and not past the cursor: the walk may resume there.
  om_render_layout& l = c->layout;
  int m = c->marks_len - 1;
  while (m >= 0 && (c->marks[m].at >= d || c->marks[m].at > st->line.cursor)) --m;
  const int r = om_cache_row_at(l, unchanged ? st->line.cursor : d);

  // Else the restart: a row that begins at or before the cursor and outside a tab, and, after an
  // edit, one before the edit's row whose decisions the edit cannot reach. A mark on row r lies
  // at or after any such row. One on the row before costs the end of that row at most: the run
  // where the row broke, or a word longer than a row, after which row r is seldom a restart and
  // never one worth the window's cost.
  int j = 0;
  bool from_mark = m >= 0 && c->marks[m].row >= r - 1;
  if (from_mark) {
    j = c->marks[m].row;
  } else if (unchanged) {
    j = r;
    while (j > 0 && st->line.buf[l.rows[j].start] == '\t') --j;
  } else {
    om_cache_window window(st->line.buf, c->separators, d);
    int last_plain = -1;  // row r - 1 in printable ASCII: asked only when a word runs through
    for (int k = r, tries = 0; k >= 1 && tries < 8; --k) {
      window.extend(l.rows[k].start < d ? l.rows[k].start : d);
      if (window.joiner) break;  // every earlier row holds it too
      if (l.rows[k].start > st->line.cursor || st->line.buf[l.rows[k].start] == '\t') continue;
      ++tries;
      if (window.prefix_holds(l, k, r, room > 1 ? room : 1, &last_plain, in.w_box, st->line.len)) {
        j = k;
        break;
      }
    }
  }
  if (!from_mark && m >= 0 && (j == 0 || c->marks[m].at >= l.rows[j].start)) {
    from_mark = true;
    j = c->marks[m].row;
  }

  // Rows after the restart move aside, and the restart's row too unless the walk resumes inside
  // it; row 0 never lines up with anything.
  const int first_tail = from_mark ? j + 1 : j > 0 ? j : 1;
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
                      unchanged ? 0 : st->line.len - t,
                      static_cast<long long>(st->line.len) - static_cast<long long>(c->len),
                      c->extra_row,
                      -1,
                      false,
                      c->marks,
                      OM_CACHE_MARKS,
                      0,
                      c->clusters,
                      c->clusters_len};
  // A measure read up to 4 bytes past its cluster: those that ended that far before the change
  // still hold.
  if (!unchanged) {
    while (tail.clusters_len > 0 &&
           c->clusters[tail.clusters_len - 1].at + c->clusters[tail.clusters_len - 1].n + 4 > d) {
      --tail.clusters_len;
    }
  }
  int rc;
  bool rc_top = !from_mark && j == 0;  // laid out from row 0: no row is known to have stayed
  if (from_mark) {
    tail.marks_len = m;  // the walk marks the resumed space again
    if (j == l.count - 1) tail.row_cap = c->last_cap;
    l.count = j + 1;
    rc = om_render_walk_from(in, &l, c->marks[m], &tail);
  } else if (j == 0) {
    free(l.rows[0].text);
    l.count = 0;
    rc = om_render_begin(in, prompt, &l);
    if (rc == 0) rc = om_render_walk(in, &l, 0, &tail);
  } else {
    // Marks before row j stay: nothing up to them changed.
    while (tail.marks_len < c->marks_len && c->marks[tail.marks_len].at < l.rows[j].start) {
      ++tail.marks_len;
    }
    l.count = j;
    l.cursor_row = 0;
    l.cursor_col = 0;  // the cursor lies at or after row j's start, so the walk meets it
    rc = om_render_walk(in, &l, l.rows[j].start, &tail);
    if (rc == 1) {  // not a row to restart at: from the top, the rows after it still line up
      rc_top = true;
      for (int k = 1; k < j; ++k) free(l.rows[k].text);
      free(l.rows[0].text);
      l.count = 0;
      tail.marks_len = 0;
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
  c->marks_len = tail.marks_len;
  c->clusters_len = tail.clusters_len;
  c->last_cap = tail.row_cap;
  // Rows before the restart were not touched; rows taken over were moved whole, and are where
  // they were when the walk reached them at the index they had.
  const int kept = rc_top ? 0 : j;
  if (kept < c->clean_before) c->clean_before = kept;
  const int taken =
      tail.taken_from >= 0 ? tail.count - (tail.last_is_extra ? 1 : 0) - tail.taken_from : 0;
  if (taken > 0 && l.count - taken == first_tail + tail.taken_from) {
    if (l.count - taken > c->clean_from) c->clean_from = l.count - taken;
  } else {
    c->clean_from = INT_MAX;
  }
  return &c->layout;
}

void om_render_known_rows(const om_state* st, int first, int* before, int* from) {
  const om_render_cache* c = st->store.cache;
  *before = 0;
  *from = INT_MAX;
  if (!c || !c->stored || c->stored_first != first) return;
  *before = c->clean_before > first ? c->clean_before - first : 0;
  *from = c->clean_from == INT_MAX ? INT_MAX : c->clean_from > first ? c->clean_from - first : 0;
}

void om_render_store_holds(om_state* st, int first) {
  om_render_cache* c = st->store.cache;
  if (!c || c->layout.count == 0) return;
  c->stored = true;
  c->stored_first = first;
  c->clean_before = INT_MAX;
  c->clean_from = 0;
}

void om_render_store_forget(om_state* st) {
  if (st->store.cache) st->store.cache->stored = false;
}

void om_render_cache_free(om_state* st) {
  om_render_cache* c = st->store.cache;
  if (!c) return;
  om_render_layout_free(&c->layout);
  free(c->buf);
  free(c->prompt);
  free(c->tail);
  free(c->ctype);
  free(c);
  st->store.cache = nullptr;
}

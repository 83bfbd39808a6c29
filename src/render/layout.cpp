// The layout builder: the prompt and the line buffer laid out into screen rows.
//
// One frame costs time linear in the buffer: the width of the rest of a word is measured once per
// word and then counted down as its clusters are placed, a run of spaces is counted once, runs of
// printable ASCII are copied whole, and row texts grow geometrically. The walk can also start at
// a later row or mark and stop where it meets the rows of the kept layout (kept_layout.cpp, whose
// head lists the invariants L1 to L6 named here).
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "render/layout_walk.h"
#include "text/text.h"

namespace {

// Whether a cluster is drawn as its own bytes: no C0, DEL or C1 lead in it. The common answer,
// found without the call to om_render_cluster_form.
inline bool om_layout_plain(const char* text, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(text);
  for (size_t k = 0; k < n; ++k) {
    if (u[k] < 0x20 || u[k] == 0x7f || u[k] == 0xc2) return false;
  }
  return true;
}

// Length of the escape sequence at p (p[0] is ESC), which takes no columns on the terminal.
size_t om_layout_escape_len(const char* p) {
  auto at = [p](size_t k) { return static_cast<unsigned char>(p[k]); };
  if (at(1) == '[') {  // CSI: parameters, intermediates, one final byte
    size_t k = 2;
    while (at(k) >= 0x30 && at(k) <= 0x3f) ++k;
    while (at(k) >= 0x20 && at(k) <= 0x2f) ++k;
    if (at(k) >= 0x40 && at(k) <= 0x7e) ++k;
    return k;
  }
  if (at(1) == ']') {  // OSC: up to BEL or ESC backslash, or the end of the prompt
    size_t k = 2;
    while (at(k) != '\0') {
      if (at(k) == 0x07) return k + 1;
      if (at(k) == 0x1b && at(k + 1) == '\\') return k + 2;
      ++k;
    }
    return k;
  }
  size_t k = 1;  // any other: intermediates, then one final byte
  while (at(k) >= 0x20 && at(k) <= 0x2f) ++k;
  if (at(k) >= 0x30 && at(k) <= 0x7e) ++k;
  return k;
}

// The last row's text, grown geometrically: only the last row is ever appended to.
struct om_layout_text {
  size_t cap = 0;    // bytes allocated for the last row's text, NUL included
  size_t hint = 64;  // the first allocation of a row: enough for most rows at once

  [[nodiscard]] int reserve(om_render_row* row, size_t extra) {
    size_t need = row->text_len + extra + 1;
    if (need <= cap && row->text) return 0;
    const size_t next = om_memory_grow(cap, need, hint);
    if (next == 0) return -1;
    auto* text = static_cast<char*>(realloc(row->text, next));
    if (!text) return -1;
    row->text = text;
    cap = next;
    return 0;
  }
  [[nodiscard]] int append(om_render_row* row, const char* bytes, size_t count) {
    if (count == 1 && row->text && row->text_len + 2 <= cap) {  // the common case: one byte
      row->text[row->text_len++] = bytes[0];
      row->text[row->text_len] = '\0';
      return 0;
    }
    if (reserve(row, count) != 0) return -1;
    memcpy(row->text + row->text_len, bytes, count);
    row->text_len += count;
    row->text[row->text_len] = '\0';
    return 0;
  }
  [[nodiscard]] int spaces(om_render_row* row, size_t count) {
    if (reserve(row, count) != 0) return -1;
    memset(row->text + row->text_len, ' ', count);
    row->text_len += count;
    row->text[row->text_len] = '\0';
    return 0;
  }
};

// The cluster at p: its length, and its width into cw. A printable ASCII byte followed by ASCII or
// the end is a cluster of its own, the common case, which needs no decoding at all.
inline size_t om_layout_cluster_len(const char* buf, size_t len, size_t p, int* cw) {
  auto c = static_cast<unsigned char>(buf[p]);
  if (c >= 0x20 && c < 0x7f && (p + 1 == len || static_cast<unsigned char>(buf[p + 1]) < 0x80)) {
    *cw = 1;
    return 1;
  }
  return om_utf8_cluster_len_width(buf, len, p, cw);
}

// A prompt without tabs that fits the box is one row of its own bytes, the common case: its
// width then, else -1.
int om_layout_prompt_fits(const char* prompt, size_t n, int box_width) {
  if (memchr(prompt, '\t', n)) return -1;
  const int width = om_render_prompt_width(prompt);
  return width <= box_width ? width : -1;
}

// Whether the escape sequence of n bytes at p sets graphic rendition, and whether it resets it.
bool om_layout_is_sgr(const char* p, size_t n) {
  return n >= 3 && p[1] == '[' && p[n - 1] == 'm' && strspn(p + 2, "0123456789:;") == n - 3;
}
bool om_layout_is_sgr_reset(const char* p, size_t n) {
  return (n == 3 && memcmp(p, "\x1b[m", 3) == 0) || (n == 4 && memcmp(p, "\x1b[0m", 4) == 0);
}

// The prompt laid out as the terminal wraps it: a cluster that does not fit the row begins the
// next, escape sequences take no column and never begin a row, a tab is spaces to the next stop
// of 8, continued on the next row at the edge. Each row after the first begins with the graphic
// renditions set before it, so that a row redrawn alone keeps the prompt's colours. With a layout,
// the rows replace its row 0; returns the columns of the last row, or -1 when memory runs out.
int om_layout_prompt_rows(const char* prompt, size_t len, int box_width, om_render_layout* layout) {
  om_layout_text text;
  text.hint = len + 16;
  om_render_row* row = layout ? &layout->rows[0] : nullptr;
  size_t sgr_from = 0;  // graphic renditions from here on are in force at a row break
  int col = 0;
  auto append = [&](const char* bytes, size_t n) { return row ? text.append(row, bytes, n) : 0; };
  auto new_row = [&](size_t at) {
    if (row) {
      row->start_col = row->width = col;
      if (om_render_layout_reserve(layout, layout->count + 1) != 0) return -1;
      row = &layout->rows[layout->count++];
      *row = om_render_row{nullptr, 0, 0, 0, 0, 0};
      layout->line_row = layout->count - 1;
      text.cap = 0;
      for (size_t k = sgr_from; k < at;) {
        if (prompt[k] != '\x1b') {
          ++k;
          continue;
        }
        const size_t e = om_layout_escape_len(prompt + k);
        if (om_layout_is_sgr(prompt + k, e) && append(prompt + k, e) != 0) return -1;
        k += e;
      }
    }
    col = 0;
    return 0;
  };
  size_t i = 0;
  size_t next_esc = 0;  // no cluster reaches over an ESC, as the prompt's width counts
  while (i < len) {
    if (prompt[i] == '\x1b') {
      const size_t e = om_layout_escape_len(prompt + i);
      if (om_layout_is_sgr_reset(prompt + i, e)) sgr_from = i + e;
      if (append(prompt + i, e) != 0) return -1;
      i += e;
      continue;
    }
    if (prompt[i] == '\t') {
      // Spaces, not the byte: a tab moves over old text without erasing it. One met at the edge
      // counts its stop on the next row.
      if (col >= box_width && new_row(i) != 0) return -1;
      int k = 8 - col % 8;
      while (k > 0) {
        if (col >= box_width && new_row(i) != 0) return -1;
        const int here = box_width - col < k ? box_width - col : k;
        if (row && text.spaces(row, static_cast<size_t>(here)) != 0) return -1;
        col += here;
        k -= here;
      }
      ++i;
      continue;
    }
    if (next_esc <= i) {
      const void* e = memchr(prompt + i, '\x1b', len - i);
      next_esc = e ? static_cast<size_t>(static_cast<const char*>(e) - prompt) : len;
    }
    int w = 0;
    const size_t n = om_utf8_cluster_len_width(prompt, next_esc, i, &w);
    if (n == 0) break;
    // A cluster of no width stays on a full row, so that a prompt as wide as the box keeps one.
    if (w >= 1 && col > 0 && col + w > box_width && new_row(i) != 0) return -1;
    if (append(prompt + i, n) != 0) return -1;
    col += w;
    i += n;
  }
  if (row) row->start_col = row->width = col;
  return col;
}

}  // namespace

int om_render_layout_reserve(om_render_layout* layout, int need) {
  if (need <= layout->cap) return 0;
  size_t cap = om_memory_grow(static_cast<size_t>(layout->cap), static_cast<size_t>(need), 8);
  if (cap == 0 || cap > INT_MAX) cap = static_cast<size_t>(need);
  auto* rows = static_cast<om_render_row*>(realloc(layout->rows, sizeof(om_render_row) * cap));
  if (!rows) return -1;  // the old array stays with the layout
  memset(rows + layout->cap, 0, sizeof(om_render_row) * (cap - static_cast<size_t>(layout->cap)));
  layout->rows = rows;
  layout->cap = static_cast<int>(cap);
  return 0;
}

int om_render_cluster_form(om_render_scratch* scratch, const char* text, size_t n, int cw,
                           const char** bytes_out, size_t* len_out, int* width_out) {
  char form[4];
  size_t form_len = 0;
  size_t first = 0;
  if (om_layout_plain(text, n)) {
    first = n;
  } else {
    while (first < n && om_text_inert_form(text + first, n - first, form, &form_len) == 0) ++first;
  }
  if (first == n) {
    *bytes_out = text;
    *len_out = n;
    *width_out = cw;
    return 0;
  }
  if (scratch->cap < 2 * n) {  // each control grows at most twofold: 1 byte to 2, 2 to 4
    auto* bytes = static_cast<char*>(realloc(scratch->bytes, 2 * n));
    if (!bytes) return -1;
    scratch->bytes = bytes;
    scratch->cap = 2 * n;
  }
  char* out = scratch->bytes;
  memcpy(out, text, first);
  size_t o = first;
  for (size_t i = first; i < n;) {
    const size_t control = om_text_inert_form(text + i, n - i, out + o, &form_len);
    if (control == 0) {
      out[o++] = text[i++];
    } else {
      o += form_len;
      i += control;
    }
  }
  int width = 0;
  for (size_t p = 0; p < o;) {
    int w = 0;
    size_t k = om_utf8_cluster_len_width(out, o, p, &w);
    width += w;
    p += k;  // at least 1 while p < o
  }
  *bytes_out = out;
  *len_out = o;
  *width_out = width;
  return 0;
}

int om_render_prompt_width(const char* prompt) {
  if (!prompt) return 0;
  size_t len = strlen(prompt);
  int p = 0;
  size_t i = 0;
  size_t next_esc = 0;  // no cluster reaches over an ESC, so a joiner cannot swallow one
  while (i < len) {
    if (prompt[i] == '\t') {
      p += 8 - p % 8;
      ++i;
      continue;
    }
    if (prompt[i] == '\x1b') {
      i += om_layout_escape_len(prompt + i);
      continue;
    }
    if (next_esc <= i) {
      const void* e = memchr(prompt + i, '\x1b', len - i);
      next_esc = e ? static_cast<size_t>(static_cast<const char*>(e) - prompt) : len;
    }
    int w = 0;
    size_t n = om_utf8_cluster_len_width(prompt, next_esc, i, &w);
    if (n == 0) break;
    p += w;
    i += n;
  }
  return p;
}

int om_render_prompt_end(const char* prompt, int box_width, bool* as_is) {
  if (as_is) *as_is = true;
  if (!prompt || !*prompt) return 0;
  const size_t n = strlen(prompt);
  const int width = om_layout_prompt_fits(prompt, n, box_width);
  if (width >= 0) return width;
  if (as_is) *as_is = false;
  return om_layout_prompt_rows(prompt, n, box_width, nullptr);
}

void om_render_layout_free(om_render_layout* layout) {
  if (!layout) return;
  for (int i = 0; i < layout->count; ++i) free(layout->rows[i].text);
  free(layout->rows);
  *layout = om_render_layout{};
}

namespace {

// One walk over the buffer, from a clean row start to the end or to the point where it lines up
// with the rows of the kept layout.
struct om_layout_walker {
  const om_layout_input& in;
  om_render_layout* layout;
  om_layout_reuse* reuse;
  const bool* const sep;
  // Of every row after the line's first: the width of the prompt's last row, less than the box's.
  const int indent;
  const int room;  // columns after the indent, at least 1
  int col = 0;
  om_layout_text text;
  om_render_scratch_scope scope;
  // The word being walked: word_rest columns remain from word_at up to the separator at word_end.
  bool word_known = false;
  size_t word_at = 0, word_end = 0;
  long long word_rest = 0;
  size_t run_start = 0, run_end = 0;  // the run of spaces last counted

  om_layout_walker(const om_layout_input& input, om_render_layout* l, om_layout_reuse* r)
      : in(input),
        layout(l),
        reuse(r),
        sep(input.separators->is),
        indent(input.prompt_width < input.box_width ? input.prompt_width : input.box_width - 1),
        room(input.box_width - indent > 1 ? input.box_width - indent : 1) {
    // The first allocation of a row's text: the indent and a row of ASCII, but no more than 240
    // columns of it, so that a box thousands of columns wide costs no more, and 16 bytes for the
    // NUL and a few clusters longer than a byte.
    text.hint = static_cast<size_t>(indent > 0 ? indent : 0) +
                static_cast<size_t>(input.box_width < 240 ? input.box_width : 240) + 16;
    if (r && r->clusters) prior_len = r->clusters_len;
  }

  om_render_row* last() { return &layout->rows[layout->count - 1]; }
  void set_cursor(int c) {
    layout->cursor_row = layout->count - 1;
    layout->cursor_col = c;
  }
  // A row from start holding the indent, its text allocated at once for a whole row.
  [[nodiscard]] int new_row(size_t start) {
    if (om_render_layout_reserve(layout, layout->count + 1) != 0) return -1;
    om_render_row* row = &layout->rows[layout->count];
    *row = om_render_row{nullptr, 0, start, start, indent, 0};
    ++layout->count;
    col = indent;
    text.cap = 0;
    if (indent <= 0) return 0;  // no text until something is appended
    return text.spaces(row, static_cast<size_t>(indent)) == 0 ? (row->width = indent, 0) : -1;
  }

  size_t cluster(size_t p, int* cw) const { return om_layout_cluster_len(in.buf, in.len, p, cw); }

  // Clusters the word measure has taken apart, in buffer order, so that placing them does not
  // measure them a second time: for text other than ASCII the measure is most of a row's cost.
  om_layout_cluster memo[OM_LAYOUT_CLUSTERS];
  int memo_len = 0;
  int memo_pos = 0;
  // Clusters an earlier walk measured that still hold: typing at the end of a word measures only
  // what the key changed, not the whole word again.
  int prior_len = 0;
  int prior_pos = 0;

  const om_layout_cluster* prior(size_t p) {
    const om_layout_cluster* kept = reuse->clusters;
    while (prior_pos < prior_len && kept[prior_pos].at < p) ++prior_pos;
    return prior_pos < prior_len && kept[prior_pos].at == p ? &kept[prior_pos] : nullptr;
  }
  // The clusters of the last word measure, for the walk of the next frame.
  void keep_measured() {
    if (!reuse || !reuse->clusters) return;
    if (memo_len > 0)
      memcpy(reuse->clusters, memo, sizeof(om_layout_cluster) * static_cast<size_t>(memo_len));
    reuse->clusters_len = memo_len;
  }

  const om_layout_cluster* measured(size_t p) {
    while (memo_pos < memo_len && memo[memo_pos].at < p) ++memo_pos;
    return memo_pos < memo_len && memo[memo_pos].at == p ? &memo[memo_pos] : nullptr;
  }

  size_t cluster_memo(size_t p, int* cw) {
    if (const om_layout_cluster* m = measured(p)) {
      *cw = m->cw;
      return m->n;
    }
    return cluster(p, cw);
  }

  [[nodiscard]] int rest_of_word(size_t from, long long* out) {
    if (word_known && from == word_at) {
      *out = word_rest;
      return 0;
    }
    const char* buf = in.buf;
    const auto* u = reinterpret_cast<const unsigned char*>(buf);
    size_t e = om_render_graphic_end(buf, from, in.len);  // printable ASCII: one column each
    long long ww = 0;
    size_t p = from;
    if (e == in.len || u[e] < 0x80) {
      ww = static_cast<long long>(e - from);
      p = e;
    } else if (e > from) {  // the last of them may begin a cluster with what follows
      ww = static_cast<long long>(e - from - 1);
      p = e - 1;
    }
    while (e < in.len && !sep[u[e]]) ++e;
    memo_len = 0;
    memo_pos = 0;
    while (p < e) {
      if (prior_len > 0) {
        if (const om_layout_cluster* m = prior(p); m && m->plain) {
          if (memo_len < OM_LAYOUT_CLUSTERS) memo[memo_len++] = *m;
          ww += m->cw;  // drawn as its own bytes: the width the measure gave
          p += m->n;
          continue;
        }
      }
      int cw = 0;
      size_t n = cluster(p, &cw);
      if (n == 0) break;
      auto b = static_cast<unsigned char>(buf[p]);
      if (n > 1 || b < 0x20 || b >= 0x7f) {
        const int raw = cw;
        bool plain = om_layout_plain(buf + p, n);
        if (!plain) {
          const char* bytes;
          size_t drawn;
          if (om_render_cluster_form(&scope.scratch, buf + p, n, cw, &bytes, &drawn, &cw) != 0) {
            return -1;
          }
          plain = bytes == buf + p;
        }
        if (memo_len < OM_LAYOUT_CLUSTERS) memo[memo_len++] = om_layout_cluster{p, n, raw, plain};
      }
      ww += cw;
      p += n;
    }
    word_known = true;
    word_at = from;
    word_end = e;
    word_rest = ww;
    *out = ww;
    return 0;
  }

  // How many printable ASCII bytes from i go onto the last row as they are: no row begins, no
  // cursor is met, and col plus the rest of the word stays put, so the word test waits until the
  // rest fits in the room (L3). The byte at i has passed its tests, col > indent, ww is the rest.
  size_t plain_run(size_t i, long long ww) const {
    const auto* u = reinterpret_cast<const unsigned char*>(in.buf);
    size_t limit =
        static_cast<size_t>(in.box_width - col);  // col < box_width: the wrap test follows
    if (col >= in.box_width) return 0;
    if (col + ww > in.box_width) {
      if (ww - room <= 0) return 0;
      if (static_cast<size_t>(ww - room) < limit) limit = static_cast<size_t>(ww - room);
    }
    if (in.cursor >= i && in.cursor - i < limit) limit = in.cursor - i;
    const size_t to = in.len - i < limit ? in.len : i + limit;
    size_t m = om_render_graphic_end(in.buf, i, to) - i;
    // The last byte joins nothing only when what follows is ASCII or the end.
    if (m > 0 && i + m < in.len && u[i + m] >= 0x80) --m;
    return m;
  }

  // Whether a row that begins at p is laid out the same however it began (L1): after a wrap its
  // first cluster is placed unchecked, after anything else it wraps again when wider than the room.
  bool clean_start(size_t p) {
    if (p >= in.len) return true;
    if (in.buf[p] == '\t') return false;  // a tab may have begun on the row before
    int cw = 0;
    size_t n = cluster(p, &cw);
    auto b = static_cast<unsigned char>(in.buf[p]);
    if (n > 1 || b < 0x20 || b >= 0x7f) {
      const char* bytes;
      size_t drawn;
      if (om_render_cluster_form(&scope.scratch, in.buf + p, n, cw, &bytes, &drawn, &cw) != 0) {
        return false;
      }
    }
    return cw <= room;
  }

  // The last row has just begun at q, at the indent. When a kept row began at the same bytes, it
  // and the rows after it are what the walk would lay out from here (L1), once q lies past the
  // cursor (L6).
  [[nodiscard]] bool line_up(size_t q) {
    if (!reuse || reuse->count == 0 || q < reuse->from || q <= in.cursor || q >= in.len)
      return false;
    if (!clean_start(q)) return false;
    auto old_q = static_cast<size_t>(static_cast<long long>(q) - reuse->delta);
    int lo = 0, hi = reuse->count;  // first kept row starting at or after old_q
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (reuse->rows[mid].start < old_q) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    int usable = reuse->count - (reuse->last_is_extra ? 1 : 0);
    if (lo >= usable || reuse->rows[lo].start != old_q) return false;
    if (om_render_layout_reserve(layout, layout->count - 1 + (usable - lo)) != 0) return false;
    // The fresh row gives way to the kept one; the rows after it follow, moved, not copied.
    free(last()->text);
    --layout->count;
    for (int k = lo; k < usable; ++k) {
      om_render_row r = reuse->rows[k];
      r.start = static_cast<size_t>(static_cast<long long>(r.start) + reuse->delta);
      r.end = static_cast<size_t>(static_cast<long long>(r.end) + reuse->delta);
      layout->rows[layout->count++] = r;
      reuse->rows[k].text = nullptr;  // moved
    }
    reuse->taken_from = lo;
    reuse->row_cap = 0;
    return true;
  }

  void mark(size_t i) {
    if (reuse->marks_len == reuse->marks_cap) {
      const int half = reuse->marks_cap / 2;
      memmove(reuse->marks, reuse->marks + half,
              sizeof(om_layout_mark) * static_cast<size_t>(reuse->marks_len - half));
      reuse->marks_len -= half;
    }
    reuse->marks[reuse->marks_len++] = om_layout_mark{i, layout->count - 1, col, last()->text_len};
  }

  [[nodiscard]] int run(size_t i) {
    const char* buf = in.buf;
    const size_t len = in.len;
    const size_t cursor = in.cursor;
    const int box_width = in.box_width;
    while (i < len) {
      auto c = static_cast<unsigned char>(buf[i]);
      int cw = 0;
      size_t n = cluster_memo(i, &cw);
      if (n == 0) n = 1;
      if (c == '\n') {
        if (i == cursor) set_cursor(col);
        last()->end = i;
        if (new_row(i + 1) != 0) return -1;
        ++i;
        if (line_up(i)) return 0;
        continue;
      }
      if (c == ' ' && col > indent) {
        if (i < run_start || i >= run_end) {
          // Only the first space of a run is a mark (L4): a later one may have been weighed on
          // the row before, even when this walk began after it.
          if (reuse && reuse->marks && (i == 0 || buf[i - 1] != ' ')) mark(i);
          run_start = i;
          run_end = i;
          while (run_end < len && buf[run_end] == ' ') ++run_end;
        }
        size_t s = run_end - i;
        // No break before the end of the buffer or before another separator: no word follows.
        if (run_end < len && !sep[static_cast<unsigned char>(buf[run_end])]) {
          long long ww = 0;
          if (rest_of_word(run_end, &ww) != 0) return -1;
          if (ww <= room && col + static_cast<long long>(s) + ww > box_width) {
            last()->end = i;
            if (new_row(run_end) != 0) return -1;
            if (cursor >= i && cursor <= run_end) set_cursor(indent);
            i = run_end;
            if (line_up(i)) return 0;
            continue;
          }
        }
      } else if (c != ' ' && c != '\t' && col > indent && ((c > 0x20 && c < 0x7f) || !sep[c])) {
        long long ww = 0;
        if (rest_of_word(i, &ww) != 0) return -1;
        if (ww <= room && col + ww > box_width) {
          if (new_row(i) != 0) return -1;
          if (line_up(i)) return 0;
        } else if (c > 0x20 && c < 0x7f) {
          size_t m = plain_run(i, ww);
          if (m > 0) {  // these bytes would each pass the tests above unchanged
            if (text.append(last(), buf + i, m) != 0) return -1;
            last()->width += static_cast<int>(m);
            col += static_cast<int>(m);
            word_at = i + m;
            word_rest -= static_cast<long long>(m);
            if (word_at >= word_end) word_known = false;
            i += m;
            last()->end = i;
            continue;
          }
        }
      }
      const char* bytes = buf + i;
      size_t drawn = n;
      if (c == '\t') {
        cw = 0;
      } else if (n > 1 || c < 0x20 || c >= 0x7f) {
        const om_layout_cluster* m = measured(i);
        if ((m ? !m->plain : !om_layout_plain(buf + i, n)) &&
            om_render_cluster_form(&scope.scratch, buf + i, n, cw, &bytes, &drawn, &cw) != 0) {
          return -1;
        }
      }
      // The wrap rule: a cluster that does not fit moves to the next row whole, so a wide one
      // that meets the last column leaves it empty. A cluster of no width stays on a full row.
      if (col >= box_width || (cw >= 1 && col + cw > box_width)) {
        if (new_row(i) != 0) return -1;
        if (line_up(i)) return 0;
      }
      if (i == cursor) set_cursor(col);
      if (c == '\t') {
        int k = 8 - col % 8;
        while (k > 0) {
          if (col >= box_width && new_row(i) != 0) return -1;
          int here =
              box_width - col < k ? box_width - col : k;  // the spaces that fit before the edge
          if (text.spaces(last(), static_cast<size_t>(here)) != 0) return -1;
          last()->width += here;
          col += here;
          k -= here;
        }
      } else {
        if (text.append(last(), bytes, drawn) != 0) return -1;
        last()->width += cw;
        col += cw;
      }
      if (word_known && i == word_at) {
        word_at = i + n;
        word_rest -= cw;
        if (word_at >= word_end) word_known = false;
      }
      i += n;
      last()->end = i;
    }
    if (cursor == len) {
      if (col >= box_width) {
        if (new_row(len) != 0) return -1;
        if (reuse) reuse->extra_row = true;
      }
      set_cursor(col);
    }
    if (reuse) reuse->row_cap = last()->text ? text.cap : 0;
    return 0;
  }
};

}  // namespace

int om_render_cluster_at(const char* buf, size_t len, size_t p, size_t* n) {
  int cw = 0;
  *n = om_layout_cluster_len(buf, len, p, &cw);
  if (*n == 0) *n = 1;
  om_render_scratch_scope scope;
  const char* bytes;
  size_t drawn;
  if (om_render_cluster_form(&scope.scratch, buf + p, *n, cw, &bytes, &drawn, &cw) != 0) return -1;
  return cw;
}

int om_render_walk(const om_layout_input& in, om_render_layout* layout, size_t at,
                   om_layout_reuse* reuse) {
  om_layout_walker w(in, layout, reuse);
  if (reuse) {
    reuse->taken_from = -1;
    reuse->extra_row = false;
  }
  if (at == 0) {
    w.col = in.prompt_width;
  } else if (!w.clean_start(at)) {
    return 1;
  } else if (w.new_row(at) != 0) {
    return -1;
  }
  const int rc = w.run(at);
  if (rc == 0) w.keep_measured();
  return rc;
}

int om_render_walk_from(const om_layout_input& in, om_render_layout* layout,
                        const om_layout_mark& mark, om_layout_reuse* reuse) {
  om_layout_walker w(in, layout, reuse);
  reuse->taken_from = -1;
  reuse->extra_row = false;
  om_render_row* row = w.last();
  if (row->text) {
    // At least what the row holds; when not known, no more, so that it grows when it must.
    w.text.cap = reuse->row_cap > row->text_len ? reuse->row_cap : row->text_len + 1;
    row->text[mark.text_len] = '\0';
  }
  row->text_len = mark.text_len;
  row->width = mark.col;
  row->end = mark.at;
  w.col = mark.col;
  // As om_render_begin leaves them: the walk meets the cursor.
  layout->cursor_row = in.cursor == 0 ? layout->line_row : 0;
  layout->cursor_col = in.cursor == 0 ? in.prompt_width : 0;
  const int rc = w.run(mark.at);
  if (rc == 0) w.keep_measured();
  return rc;
}

void om_render_separators_fill(om_render_separators* table) {
  for (int c = 0; c < 256; ++c) {
    table->is[c] = c == 0 || (!(c > 0x20 && c < 0x7f) && isspace(c));
  }
}

int om_render_build(om_state* st, const char* prompt, om_render_layout* layout) {
  *layout = om_render_layout{};
  if (!st) return -1;
  om_render_separators separators;
  om_render_separators_fill(&separators);
  const int box_width = om_render_box_width(st);  // one terminal query
  bool as_is = true;
  const int prompt_width = om_render_prompt_end(prompt, box_width, &as_is);
  const om_layout_input in{st->line.buf, st->line.len, st->line.cursor, box_width,
                           prompt_width, as_is,        &separators};
  return om_render_begin(in, prompt, layout) != 0 ? -1 : om_render_walk(in, layout, 0, nullptr);
}

int om_render_begin(const om_layout_input& in, const char* prompt, om_render_layout* layout) {
  if (om_render_layout_reserve(layout, 1) != 0) return -1;
  layout->rows[0] = om_render_row{nullptr, 0, 0, 0, in.prompt_width, in.prompt_width};
  layout->count = 1;
  layout->line_row = 0;
  if (prompt && *prompt) {
    const size_t n = strlen(prompt);
    if (in.prompt_as_is) {
      char* text = om_memory_copy(prompt, n);
      if (!text) return -1;
      layout->rows[0].text = text;
      layout->rows[0].text_len = n;
    } else if (om_layout_prompt_rows(prompt, n, in.box_width, layout) < 0) {
      return -1;
    }
  }
  layout->cursor_row = in.cursor == 0 ? layout->line_row : 0;
  layout->cursor_col = in.cursor == 0 ? in.prompt_width : 0;
  return 0;
}

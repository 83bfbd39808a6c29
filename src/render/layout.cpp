// The layout builder: the line buffer laid out into screen rows after the prompt's (prompt.cpp).
//
// One frame costs time linear in the buffer: the width of a word is measured once, at its first
// byte, and then counted down as its clusters are placed, a run of spaces is counted once, runs of
// printable ASCII are copied whole, and row texts grow geometrically. The walk can also start at
// a later row or mark and stop where it meets the rows of the kept layout (kept_layout.cpp, whose
// head lists the invariants L1 to L6 named here).
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "render/layout_walk.h"
#include "text/text.h"

int om_layout_reserve(om_render_layout* layout, int need) {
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

int om_layout_cluster_form(om_layout_scratch* scratch, const char* text, size_t n, int cw,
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
    size_t k = om_cluster_len_width(out, o, p, &w);
    width += w;
    p += k;  // at least 1 while p < o
  }
  *bytes_out = out;
  *len_out = o;
  *width_out = width;
  return 0;
}

void om_layout_free(om_render_layout* layout) {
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
  om_layout_scratch_scope scope;
  // The word being walked: word_rest columns remain from word_at up to the separator at word_end.
  bool word_known = false;
  size_t word_at = 0, word_end = 0;
  long long word_rest = 0;
  size_t run_start = 0, run_end = 0;                // the run of spaces last counted
  om_layout_cluster placed{SIZE_MAX, 0, 0, false};  // the cluster placed last

  om_layout_walker(const om_layout_input& input, om_render_layout* l, om_layout_reuse* r)
      : in(input),
        layout(l),
        reuse(r),
        sep(input.separators->is),
        indent(om_layout_indent(input.box_width, input.prompt_width)),
        room(om_layout_room(input.box_width, indent)) {
    text.hint = om_layout_row_hint(indent, input.box_width);
    if (r && r->clusters) prior_len = r->clusters_len;
  }

  om_render_row* last() { return &layout->rows[layout->count - 1]; }
  void set_cursor(int c) {
    layout->cursor_row = layout->count - 1;
    layout->cursor_col = c;
  }
  // A row from start holding the indent, its text allocated at once for a whole row.
  [[nodiscard]] int new_row(size_t start) {
    if (om_layout_reserve(layout, layout->count + 1) != 0) return -1;
    om_render_row* row = &layout->rows[layout->count];
    *row = om_render_row{nullptr, 0, start, start, indent, 0};
    ++layout->count;
    col = indent;
    text.cap = 0;
    if (indent <= 0) return 0;  // no text until something is appended
    return text.spaces(row, static_cast<size_t>(indent)) == 0 ? (row->width = indent, 0) : -1;
  }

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

  // The cluster at p as it is drawn, from the word measure when it took the cluster apart.
  [[nodiscard]] int measure(size_t p, om_layout_measured* out) {
    if (const om_layout_cluster* m = measured(p)) {
      if (m->plain) {
        *out = om_layout_measured{m->n, m->cw, true, in.buf + p, m->n};
        return 0;
      }
      return om_layout_draw(&scope.scratch, in.buf + p, m->n, m->cw, out);
    }
    return om_layout_measure(&scope.scratch, in.buf, in.len, p, out);
  }

  [[nodiscard]] int rest_of_word(size_t from, long long* out) {
    if (word_known && from == word_at) {
      *out = word_rest;
      return 0;
    }
    const char* buf = in.buf;
    const auto* u = reinterpret_cast<const unsigned char*>(buf);
    size_t e = om_layout_graphic_end(buf, from, in.len);  // printable ASCII: one column each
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
      om_layout_measured m;
      if (om_layout_measure(&scope.scratch, buf, in.len, p, &m) != 0) return -1;
      auto b = static_cast<unsigned char>(buf[p]);
      if ((m.n > 1 || b < 0x20 || b >= 0x7f) && memo_len < OM_LAYOUT_CLUSTERS) {
        memo[memo_len++] = om_layout_cluster{p, m.n, m.cw, m.plain};
      }
      ww += m.cw;
      p += m.n;
    }
    word_known = true;
    word_at = from;
    word_end = e;
    word_rest = ww;
    *out = ww;
    return 0;
  }

  // How many printable ASCII bytes from i go onto the last row as they are: no row begins and no
  // cursor is met. The byte at i has passed the word test, col > indent.
  size_t plain_run(size_t i) const {
    const auto* u = reinterpret_cast<const unsigned char*>(in.buf);
    if (col >= in.box_width) return 0;  // the wrap test follows
    size_t limit = static_cast<size_t>(in.box_width - col);
    if (in.cursor >= i && in.cursor - i < limit) limit = in.cursor - i;
    const size_t to = in.len - i < limit ? in.len : i + limit;
    size_t m = om_layout_graphic_end(in.buf, i, to) - i;
    // The last byte joins nothing only when what follows is ASCII or the end.
    if (m > 0 && i + m < in.len && u[i + m] >= 0x80) --m;
    return m;
  }

  // Whether a row that begins at p is laid out the same however it began (L1): after a wrap its
  // first cluster is placed unchecked, after anything else it wraps again when wider than the room.
  bool clean_start(size_t p) {
    if (p >= in.len) return true;
    if (in.buf[p] == '\t') return false;  // a tab may have begun on the row before
    om_layout_measured m;
    return om_layout_measure(&scope.scratch, in.buf, in.len, p, &m) == 0 && m.cw <= room;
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
    if (om_layout_reserve(layout, layout->count - 1 + (usable - lo)) != 0) return false;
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
    reuse->end_word.tests = -1;  // the rows taken over hold tests this walk did not take
    return true;
  }

  void mark(size_t i) {
    om_layout_add_mark(reuse->marks, reuse->marks_cap, &reuse->marks_len,
                       om_layout_mark{i, layout->count - 1, col, last()->text_len});
  }
  // A word test taken at base on a word that may end the line.
  void tested(long long base, long long ww) {
    if (reuse && word_end == in.len) reuse->end_word.add(base, ww);
  }

  // What a step leaves to the loop: to place the cluster at i, to go on from the new i, or to
  // stop because the walk lined up with the kept rows or memory ran out.
  enum class step {
    place,
    next,
    lined_up,
    failed
  };

  // A row of its own at i, unless the walk lines up with the kept rows there.
  step break_at(size_t i) {
    if (new_row(i) != 0) return step::failed;
    return line_up(i) ? step::lined_up : step::next;
  }

  step line_feed(size_t& i) {
    if (i == in.cursor) set_cursor(col);
    last()->end = i;
    ++i;
    return break_at(i);
  }

  // The first space of a run weighs the word after the run: the run ends the row when the word
  // fits in a row's room but not on this one.
  step space_run(size_t& i) {
    const char* buf = in.buf;
    if (i < run_start || i >= run_end) {
      // Only the first space of a run is a mark (L4): a later one may have been weighed on
      // the row before, even when this walk began after it.
      if (reuse && reuse->marks && (i == 0 || buf[i - 1] != ' ')) mark(i);
      run_start = i;
      run_end = i;
      while (run_end < in.len && buf[run_end] == ' ') ++run_end;
    }
    // No break before the end of the buffer or before another separator: no word follows.
    if (run_end == in.len || sep[static_cast<unsigned char>(buf[run_end])]) return step::place;
    long long ww = 0;
    if (rest_of_word(run_end, &ww) != 0) return step::failed;
    tested(col + static_cast<long long>(run_end - i), ww);
    if (ww > room || col + static_cast<long long>(run_end - i) + ww <= in.box_width) {
      return step::place;
    }
    last()->end = i;
    if (new_row(run_end) != 0) return step::failed;
    if (in.cursor >= i && in.cursor <= run_end) set_cursor(indent);
    i = run_end;
    return line_up(i) ? step::lined_up : step::next;
  }

  // At its first byte a word moves to a row of its own when it fits in a row's room but not on
  // this one (L3); one wider than the room begins where it is and fills its rows. Printable ASCII
  // then goes onto the row as a run.
  step word(size_t& i) {
    if (i == 0 || sep[static_cast<unsigned char>(in.buf[i - 1])]) {
      long long ww = 0;
      if (rest_of_word(i, &ww) != 0) return step::failed;
      tested(col, ww);
      if (ww <= room && col + ww > in.box_width) {
        const step s = break_at(i);
        return s == step::next ? step::place : s;
      }
    }
    const auto c = static_cast<unsigned char>(in.buf[i]);
    if (c <= 0x20 || c >= 0x7f) return step::place;
    const size_t m = plain_run(i);
    if (m == 0) return step::place;
    // These bytes would each pass the tests above unchanged.
    if (text.append(last(), in.buf + i, m) != 0) return step::failed;
    last()->width += static_cast<int>(m);
    col += static_cast<int>(m);
    word_at = i + m;
    word_rest -= static_cast<long long>(m);
    if (word_at >= word_end) word_known = false;
    i += m;
    last()->end = i;
    placed = om_layout_cluster{i - 1, 1, 1, true};
    return step::next;
  }

  // The tab at col: spaces to its stop, continued on the next row at the edge.
  [[nodiscard]] int tab(size_t i) {
    int k = om_layout_tab_stop(col);
    while (k > 0) {
      if (col >= in.box_width && new_row(i) != 0) return -1;
      const int here = in.box_width - col < k ? in.box_width - col : k;  // before the edge
      if (text.spaces(last(), static_cast<size_t>(here)) != 0) return -1;
      last()->width += here;
      col += here;
      k -= here;
    }
    return 0;
  }

  step place(size_t& i) {
    om_layout_measured m;
    if (measure(i, &m) != 0) return step::failed;
    // The wrap rule: a cluster that does not fit moves to the next row whole, so a wide one
    // that meets the last column leaves it empty. A cluster of no width stays on a full row.
    if (col >= in.box_width || (m.cw >= 1 && col + m.cw > in.box_width)) {
      const step s = break_at(i);
      if (s != step::next) return s;
    }
    if (i == in.cursor) set_cursor(col);
    if (in.buf[i] == '\t') {
      if (tab(i) != 0) return step::failed;
      placed = om_layout_cluster{SIZE_MAX, 0, 0, false};  // its columns depend on where it is
    } else {
      if (text.append(last(), m.bytes, m.drawn) != 0) return step::failed;
      last()->width += m.cw;
      col += m.cw;
      placed = om_layout_cluster{i, m.n, m.cw, m.plain};
    }
    if (word_known && i == word_at) {
      word_at = i + m.n;
      word_rest -= m.cw;
      if (word_at >= word_end) word_known = false;
    }
    i += m.n;
    last()->end = i;
    return step::next;
  }

  [[nodiscard]] int run(size_t i) {
    while (i < in.len) {
      const auto c = static_cast<unsigned char>(in.buf[i]);
      step s = step::place;
      if (c == '\n') {
        s = line_feed(i);
      } else if (col > indent) {
        if (c == ' ') {
          s = space_run(i);
        } else if ((c > 0x20 && c < 0x7f) || (c != '\t' && !sep[c])) {
          s = word(i);
        }
      }
      if (s == step::place) s = place(i);
      if (s == step::lined_up) return 0;
      if (s == step::failed) return -1;
    }
    if (in.cursor == in.len) {
      if (col >= in.box_width) {
        if (new_row(in.len) != 0) return -1;
        if (reuse) reuse->extra_row = true;
      }
      set_cursor(col);
    }
    if (reuse) {
      reuse->row_cap = last()->text ? text.cap : 0;
      if (placed.at != SIZE_MAX && placed.at + placed.n == in.len && placed.plain) {
        reuse->last_cluster = placed;
      }
    }
    return 0;
  }
};

}  // namespace

int om_layout_cluster_at(const char* buf, size_t len, size_t p, size_t* n) {
  om_layout_scratch_scope scope;
  om_layout_measured m;
  if (om_layout_measure(&scope.scratch, buf, len, p, &m) != 0) return -1;
  *n = m.n;
  return m.cw;
}

int om_layout_walk(const om_layout_input& in, om_render_layout* layout, size_t at,
                   om_layout_reuse* reuse) {
  om_layout_walker w(in, layout, reuse);
  if (reuse) {
    reuse->taken_from = -1;
    reuse->extra_row = false;
    reuse->last_cluster = om_layout_cluster{SIZE_MAX, 0, 0, false};
    // From a row inside the line, the tests before it, on a word that may end the line, were
    // taken by an earlier walk.
    reuse->end_word = om_layout_end_word{};
    if (at == 0) reuse->end_word.tests = 0;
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

int om_layout_walk_from(const om_layout_input& in, om_render_layout* layout,
                        const om_layout_mark& mark, om_layout_reuse* reuse) {
  om_layout_walker w(in, layout, reuse);
  reuse->taken_from = -1;
  reuse->extra_row = false;
  reuse->last_cluster = om_layout_cluster{SIZE_MAX, 0, 0, false};
  // A mark is the first space of its run: the tests on any later word are all ahead.
  reuse->end_word = om_layout_end_word{};
  reuse->end_word.tests = 0;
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
  // As om_prompt_begin leaves them: the walk meets the cursor.
  layout->cursor_row = in.cursor == 0 ? layout->line_row : 0;
  layout->cursor_col = in.cursor == 0 ? in.prompt_width : 0;
  const int rc = w.run(mark.at);
  if (rc == 0) w.keep_measured();
  return rc;
}

void om_layout_separators_fill(om_layout_separators* table) {
  for (int c = 0; c < 256; ++c) {
    table->is[c] = c == 0 || (!(c > 0x20 && c < 0x7f) && isspace(c));
  }
}

int om_layout_build(om_state* st, const char* prompt, om_render_layout* layout) {
  *layout = om_render_layout{};
  if (!st) return -1;
  om_layout_separators separators;
  om_layout_separators_fill(&separators);
  const int box_width = om_render_box_width(st);  // one terminal query
  bool as_is = true;
  const int prompt_width = om_prompt_end(prompt, box_width, &as_is);
  const om_layout_input in{st->line.buf, st->line.len, st->line.cursor, box_width,
                           prompt_width, as_is,        &separators};
  return om_prompt_begin(in, prompt, layout) != 0 ? -1 : om_layout_walk(in, layout, 0, nullptr);
}

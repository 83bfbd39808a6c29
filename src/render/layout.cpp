// The layout builder: the prompt and the line buffer laid out into screen rows.
//
// One frame costs time linear in the buffer: the width of the rest of a word is measured once per
// word and then counted down as its clusters are placed, a run of spaces is counted once, and row
// texts grow geometrically.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "render/render.h"
#include "text/text.h"

namespace {

bool om_layout_is_separator(unsigned char c) {
  return c == 0 || isspace(c);
}

// Length of the control code point at p, or 0: C0, DEL, and C1 as its two UTF-8 bytes.
size_t om_layout_control_len(const unsigned char* p, size_t left) {
  if (p[0] < 0x20 || p[0] == 0x7f) return 1;
  if (p[0] == 0xc2 && left >= 2 && p[1] >= 0x80 && p[1] <= 0x9f) return 2;
  return 0;
}

[[nodiscard]] int om_layout_grow(om_render_layout* layout) {
  if (layout->count < layout->cap) return 0;
  long long cap = layout->cap ? layout->cap : 8;
  while (cap <= layout->count) {
    cap *= 2;
    if (cap > 1073741823) {
      cap = static_cast<long long>(layout->count) + 1;
      break;
    }
  }
  auto* rows = static_cast<om_render_row*>(
      realloc(layout->rows, sizeof(om_render_row) * static_cast<size_t>(cap)));
  if (!rows) return -1;  // the old array stays with the layout
  memset(rows + layout->cap, 0, sizeof(om_render_row) * static_cast<size_t>(cap - layout->cap));
  layout->rows = rows;
  layout->cap = static_cast<int>(cap);
  return 0;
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
    size_t next = cap == 0 ? hint : cap;
    while (next < need) next *= 2;
    auto* text = static_cast<char*>(realloc(row->text, next));
    if (!text) return -1;
    row->text = text;
    cap = next;
    return 0;
  }
  [[nodiscard]] int append(om_render_row* row, const char* bytes, size_t count) {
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

// The cluster at p as drawn: its length, its drawn bytes and their width. A printable ASCII byte
// followed by ASCII is a cluster of its own, so most text needs no decoding at all.
[[nodiscard]] inline int om_layout_measure(om_render_scratch* scratch, const char* buf, size_t len,
                                           size_t p, size_t* n, const char** bytes, size_t* drawn,
                                           int* width) {
  auto c = static_cast<unsigned char>(buf[p]);
  if (c >= 0x20 && c < 0x7f && (p + 1 == len || static_cast<unsigned char>(buf[p + 1]) < 0x80)) {
    *n = 1;
    *bytes = buf + p;
    *drawn = 1;
    *width = 1;
    return 0;
  }
  int cw = 0;
  *n = om_utf8_cluster_len_width(buf, len, p, &cw);
  if (*n == 0) *n = 1;
  return om_render_cluster_form(scratch, buf + p, *n, cw, bytes, drawn, width);
}

// The word being walked: rest columns remain from at up to the separator at end.
struct om_layout_word {
  bool known = false;
  size_t at = 0;
  size_t end = 0;
  long long rest = 0;
};

[[nodiscard]] int om_layout_word_measure(om_layout_word* word, om_render_scratch* scratch,
                                         const char* buf, size_t len, size_t from,
                                         const bool* separator) {
  size_t e = from;
  while (e < len && !separator[static_cast<unsigned char>(buf[e])]) ++e;
  long long ww = 0;
  for (size_t p = from; p < e;) {  // p < len, so every cluster has a length
    size_t n;
    const char* bytes;
    size_t drawn;
    int cw;
    if (om_layout_measure(scratch, buf, len, p, &n, &bytes, &drawn, &cw) != 0) return -1;
    ww += cw;
    p += n;
  }
  *word = om_layout_word{true, from, e, ww};
  return 0;
}

struct om_scratch_scope {
  om_render_scratch scratch{};
  om_scratch_scope() = default;
  om_scratch_scope(const om_scratch_scope&) = delete;
  om_scratch_scope& operator=(const om_scratch_scope&) = delete;
  ~om_scratch_scope() { free(scratch.bytes); }
};

}  // namespace

int om_render_cluster_form(om_render_scratch* scratch, const char* text, size_t n, int cw,
                           const char** bytes_out, size_t* len_out, int* width_out) {
  const auto* u = reinterpret_cast<const unsigned char*>(text);
  size_t first = 0;
  while (first < n && om_layout_control_len(u + first, n - first) == 0) ++first;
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
    size_t c = om_layout_control_len(u + i, n - i);
    if (c == 0) {
      out[o++] = text[i++];
    } else if (c == 1) {
      out[o++] = '^';
      out[o++] = static_cast<char>(u[i] == 0x7f ? '?' : u[i] + 0x40);
      i += 1;
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      out[o++] = '<';
      out[o++] = hex[u[i + 1] >> 4];
      out[o++] = hex[u[i + 1] & 0xf];
      out[o++] = '>';
      i += 2;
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

int om_render_new_indented_row(om_render_layout* layout, int indent, size_t start) {
  if (om_layout_grow(layout) != 0) return -1;
  om_render_row* row = &layout->rows[layout->count];
  *row = om_render_row{nullptr, 0, start, start, indent, 0};
  ++layout->count;
  if (indent <= 0) return 0;
  auto* text = static_cast<char*>(malloc(static_cast<size_t>(indent) + 1));
  if (!text) return -1;
  memset(text, ' ', static_cast<size_t>(indent));
  text[indent] = '\0';
  row->text = text;
  row->text_len = static_cast<size_t>(indent);
  row->width = indent;
  return 0;
}

void om_render_layout_free(om_render_layout* layout) {
  if (!layout) return;
  for (int i = 0; i < layout->count; ++i) free(layout->rows[i].text);
  free(layout->rows);
  *layout = om_render_layout{};
}

int om_render_build(om_editor* editor, const char* prompt, om_render_layout* layout) {
  *layout = om_render_layout{};
  om_state* st = om_state_of(editor);
  if (!st) return -1;
  const char* buf = st->buf;
  const size_t len = st->len;
  const size_t cursor = st->cursor;
  const int w_box = om_box_width(st);
  const int p_width = om_render_prompt_width(prompt);
  om_scratch_scope scope;
  om_layout_text text;

  if (om_layout_grow(layout) != 0) return -1;
  layout->rows[0] = om_render_row{nullptr, 0, 0, 0, p_width, p_width};
  layout->count = 1;
  if (prompt && *prompt && text.append(&layout->rows[0], prompt, strlen(prompt)) != 0) return -1;

  const int indent = p_width < w_box ? p_width : w_box - 1;
  const int room = w_box - indent > 1 ? w_box - indent : 1;
  int col = p_width;
  if (cursor == 0) {
    layout->cursor_row = 0;
    layout->cursor_col = p_width;
  }
  om_render_row* row = &layout->rows[0];  // the last row, the only one that grows
  auto set_cursor = [&](int c) {
    layout->cursor_row = layout->count - 1;
    layout->cursor_col = c;
  };
  // Buffer bytes placed on the last row unchanged are copied in runs, not cluster by cluster.
  size_t copy_from = 0, copy_len = 0;
  auto flush = [&]() {
    if (copy_len == 0) return 0;
    size_t n = copy_len;
    copy_len = 0;
    return text.append(row, buf + copy_from, n);
  };
  // A continuation row as om_render_new_indented_row makes it, but allocated once with room for a
  // row of ASCII; the guess stays small, so that a box thousands of columns wide costs no more.
  text.hint = static_cast<size_t>(indent > 0 ? indent : 0) + (w_box < 240 ? w_box : 240) + 16;
  auto new_row = [&](size_t start) {
    if (flush() != 0 || om_layout_grow(layout) != 0) return -1;
    row = &layout->rows[layout->count];
    *row = om_render_row{nullptr, 0, start, start, indent, 0};
    ++layout->count;
    text.cap = 0;
    col = indent;
    if (indent > 0 && text.spaces(row, static_cast<size_t>(indent)) != 0) return -1;
    row->width = indent;
    return 0;
  };

  om_layout_word word;
  bool separator[256];  // the locale's white space, asked once per frame rather than per byte
  for (int k = 0; k < 256; ++k) {
    separator[k] = om_layout_is_separator(static_cast<unsigned char>(k));
  }
  auto rest_of_word = [&](size_t from, long long* out) {
    if (word.known && from == word.at) {
      *out = word.rest;
      return 0;
    }
    if (om_layout_word_measure(&word, &scope.scratch, buf, len, from, separator) != 0) return -1;
    *out = word.rest;
    return 0;
  };
  size_t run_start = 0, run_end = 0;  // the run of spaces last counted

  size_t i = 0;
  while (i < len) {
    auto c = static_cast<unsigned char>(buf[i]);
    if (c == '\n') {
      if (i == cursor) set_cursor(col);
      row->end = i;
      if (new_row(i + 1) != 0) return -1;
      ++i;
      continue;
    }
    if (c == ' ' && col > indent) {
      if (i < run_start || i >= run_end) {
        run_start = i;
        run_end = i;
        while (run_end < len && buf[run_end] == ' ') ++run_end;
      }
      size_t s = run_end - i;
      // No break before the end of the buffer or before another separator: no word follows.
      if (run_end < len && !separator[static_cast<unsigned char>(buf[run_end])]) {
        long long ww = 0;
        if (rest_of_word(run_end, &ww) != 0) return -1;
        if (ww <= room && col + static_cast<long long>(s) + ww > w_box) {
          row->end = i;
          if (new_row(run_end) != 0) return -1;
          if (cursor >= i && cursor <= run_end) set_cursor(indent);
          i = run_end;
          continue;
        }
      }
    } else if (!separator[c] && col > indent) {
      long long ww = 0;
      if (rest_of_word(i, &ww) != 0) return -1;
      if (ww <= room && col + ww > w_box && new_row(i) != 0) return -1;
    }
    size_t n;
    const char* bytes;
    size_t drawn;
    int cw;
    if (c == '\t') {
      n = om_utf8_cluster_len_width(buf, len, i, &cw);  // marks on a tab are not drawn
      cw = 0;
    } else if (om_layout_measure(&scope.scratch, buf, len, i, &n, &bytes, &drawn, &cw) != 0) {
      return -1;
    }
    if (col >= w_box || (cw >= 1 && col + cw > w_box)) {
      if (new_row(i) != 0) return -1;
    }
    if (i == cursor) set_cursor(col);
    if (c == '\t') {
      int k = 8 - col % 8;
      while (k > 0) {
        if (col >= w_box && new_row(i) != 0) return -1;
        int here = w_box - col < k ? w_box - col : k;  // the spaces that fit before the edge
        if (flush() != 0 || text.spaces(row, static_cast<size_t>(here)) != 0) return -1;
        row->width += here;
        col += here;
        k -= here;
      }
    } else {
      if (bytes == buf + i && copy_len != 0 && copy_from + copy_len == i) {
        copy_len += n;
      } else if (flush() != 0) {
        return -1;
      } else if (bytes == buf + i) {
        copy_from = i;
        copy_len = n;
      } else if (text.append(row, bytes, drawn) != 0) {
        return -1;
      }
      row->width += cw;
      col += cw;
    }
    if (word.known && i == word.at) {
      word.at = i + n;
      word.rest -= cw;
      if (word.at >= word.end) word.known = false;
    }
    i += n;
    row->end = i;
  }
  if (flush() != 0) return -1;
  if (cursor == len) {
    if (col >= w_box && new_row(len) != 0) return -1;
    set_cursor(col);
  }
  return 0;
}

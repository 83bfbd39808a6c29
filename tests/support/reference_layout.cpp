/*
 * Lays out a prompt and the edited text as rows of the box width. One pass places the prompt and
 * leaves its end column as the indent of later rows; a second places the text cluster by cluster,
 * breaking at spaces and word starts. Both passes add to one list of rows through the same two
 * helpers, and a failure in either ends the build with -1.
 */
#include "support/reference_layout.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace {

// The row changes only once realloc has succeeded, so after a failure it still owns its old text.
// text_len leaves out the NUL, and the width is the caller's to add.
[[nodiscard]] int test_reference_append(om_render_row* row, const char* bytes, size_t count) {
  auto* text = static_cast<char*>(realloc(row->text, row->text_len + count + 1));
  if (!text) return -1;
  memcpy(text + row->text_len, bytes, count);
  row->text = text;
  row->text_len += count;
  text[row->text_len] = '\0';
  return 0;
}

bool test_reference_is_separator(unsigned char c) {
  return c == 0 || isspace(c);
}

// Width of the word that begins at i: the clusters up to the first separator.
// -1 when a drawn form cannot be made.
int test_reference_word_width(om_layout_scratch* scratch, const char* buf, size_t len, size_t i) {
  const char* bytes;
  size_t drawn;
  size_t e = i;
  while (e < len && !test_reference_is_separator(static_cast<unsigned char>(buf[e]))) ++e;
  int ww = 0;
  for (size_t p = i; p < e;) {
    int w = 0;
    // Measured against the whole text, as the placing loop does, so both see the same clusters;
    // one may reach past e.
    size_t n = om_cluster_len_width(buf, len, p, &w);
    if (n == 0) break;
    if (om_layout_cluster_form(scratch, buf + p, n, w, &bytes, &drawn, &w) != 0) return -1;
    ww += w;
    p += n;
  }
  return ww;
}

// Bytes of the escape sequence at p: CSI up to its final byte, OSC up to BEL or ESC backslash,
// any other ESC with its intermediates and one final byte; an unfinished one runs to the end.
size_t test_reference_escape_len(const char* p) {
  // None of the ranges used below holds NUL, so each scan stops at the terminator without needing
  // a length.
  auto in = [p](size_t k, int lo, int hi) {
    return static_cast<unsigned char>(p[k]) >= lo && static_cast<unsigned char>(p[k]) <= hi;
  };
  size_t k = 2;
  if (p[1] == '[') {
    while (in(k, 0x30, 0x3f)) ++k;
    while (in(k, 0x20, 0x2f)) ++k;
    // For ESC [1;31m the scans stop at k = 6, the m, and the length is 7. A byte that cannot end
    // the sequence is left to be read as text.
    return in(k, 0x40, 0x7e) ? k + 1 : k;
  }
  if (p[1] == ']') {
    for (; p[k]; ++k) {
      if (p[k] == '\x07') return k + 1;
      if (p[k] == '\x1b' && p[k + 1] == '\\') return k + 2;
    }
    return k;
  }
  for (k = 1; in(k, 0x20, 0x2f);) ++k;
  return in(k, 0x30, 0x7e) ? k + 1 : k;
}

// The row is counted before its indent is appended, so a failure there still leaves it in the
// layout to be freed. The indent is real spaces, counted in the width.
int test_reference_new_row(om_render_layout* layout, int indent, size_t start) {
  if (om_layout_reserve(layout, layout->count + 1) != 0) return -1;
  om_render_row* row = &layout->rows[layout->count];
  *row = om_render_row{nullptr, 0, start, start, indent, 0};
  ++layout->count;
  for (int k = 0; k < indent; ++k) {
    if (test_reference_append(row, " ", 1) != 0) return -1;
    ++row->width;
  }
  return 0;
}

}  // namespace

// The layout is reset without being freed, so it must come in empty; after -1 the caller still
// frees the rows made so far. The cursor is matched only at cluster starts, within dropped spaces
// and at the end, so it must stand on a cluster boundary.
int test_reference_layout_build(om_editor* editor, const char* prompt, om_render_layout* layout) {
  *layout = om_render_layout{};
  om_state* st = om_state_of(editor);
  if (!st) return -1;
  const char* buf = st->line.buf;
  const size_t len = st->line.len;
  const size_t cursor = st->line.cursor;
  const int w_box = om_render_box_width(st);

  // The prompt, one cluster, space or escape sequence at a time, over rows of the box width.
  if (om_layout_reserve(layout, 1) != 0) return -1;
  layout->rows[0] = om_render_row{};
  layout->count = 1;
  int p_width = 0;
  std::vector<std::string> renditions;  // set since the last reset, repeated on each new row
  // Closes the current row with its width and opens one without indent. line_row moves along, so
  // it ends as the row where the text begins.
  auto prompt_row = [&]() {
    layout->rows[layout->count - 1].start_col = p_width;
    layout->rows[layout->count - 1].width = p_width;
    if (test_reference_new_row(layout, 0, 0) != 0) return -1;
    layout->line_row = layout->count - 1;
    p_width = 0;
    for (const std::string& r : renditions) {
      if (test_reference_append(&layout->rows[layout->count - 1], r.data(), r.size()) != 0)
        return -1;
    }
    return 0;
  };
  const size_t p_len = prompt ? strlen(prompt) : 0;
  for (size_t i = 0; i < p_len;) {
    om_render_row* row = &layout->rows[layout->count - 1];
    if (prompt[i] == '\x1b') {
      const std::string seq(prompt + i, test_reference_escape_len(prompt + i));
      if (seq == "\x1b[m" || seq == "\x1b[0m") {
        renditions.clear();
      } else if (seq.size() >= 3 && seq[1] == '[' && seq.back() == 'm' &&
                 seq.find_first_not_of("0123456789:;", 2) == seq.size() - 1) {
        // The first byte outside digits, colon and semicolon must be the closing m, so ESC [?1m is
        // not kept, while ESC [0;1m is kept and clears nothing.
        renditions.push_back(seq);
      }
      if (test_reference_append(row, seq.data(), seq.size()) != 0) return -1;
      i += seq.size();
      continue;
    }
    if (prompt[i] == '\t') {
      if (p_width >= w_box && prompt_row() != 0) return -1;
      const int k = 8 - p_width % 8;
      for (int t = 0; t < k; ++t) {
        // The tab's size is fixed before the loop: in a box of 20, a tab at column 18 puts two
        // spaces on this row and four on the next.
        if (p_width >= w_box && prompt_row() != 0) return -1;
        if (test_reference_append(&layout->rows[layout->count - 1], " ", 1) != 0) return -1;
        ++p_width;
      }
      ++i;
      continue;
    }
    // The cluster is measured only up to the next ESC, so a joiner before it cannot draw the
    // escape into the text.
    size_t stop = i;
    while (stop < p_len && prompt[stop] != '\x1b') ++stop;
    int w = 0;
    const size_t n = om_cluster_len_width(prompt, stop, i, &w);
    if (n == 0) break;
    if (w >= 1 && p_width > 0 && p_width + w > w_box && prompt_row() != 0) return -1;
    if (test_reference_append(&layout->rows[layout->count - 1], prompt + i, n) != 0) return -1;
    p_width += w;
    i += n;
  }
  layout->rows[layout->count - 1].start_col = p_width;
  layout->rows[layout->count - 1].width = p_width;

  // A prompt of 20 columns in a box of 20 gives indent 19 and room 1. The first text row still
  // goes on from p_width; only later rows use the indent.
  const int indent = p_width < w_box ? p_width : w_box - 1;
  const int room = w_box - indent > 1 ? w_box - indent : 1;
  int col = p_width;
  if (cursor == 0) {
    layout->cursor_row = layout->line_row;
    layout->cursor_col = p_width;
  }
  om_layout_scratch_scope scope;
  auto last = [&]() { return &layout->rows[layout->count - 1]; };
  auto set_cursor = [&](int c) {
    layout->cursor_row = layout->count - 1;
    layout->cursor_col = c;
  };
  auto new_row = [&](size_t start) {
    if (test_reference_new_row(layout, indent, start) != 0) return -1;
    col = indent;
    return 0;
  };

  size_t i = 0;
  while (i < len) {
    auto c = static_cast<unsigned char>(buf[i]);
    int cw = 0;
    size_t n = om_cluster_len_width(buf, len, i, &cw);
    if (n == 0) n = 1;
    if (c == '\n') {
      if (i == cursor) set_cursor(col);
      last()->end = i;
      if (new_row(i + 1) != 0) return -1;
      ++i;
      continue;
    }
    if (c == ' ' && col > indent) {
      size_t s = 0;
      while (i + s < len && buf[i + s] == ' ') ++s;
      // No break before the end of the buffer or before another separator: no word follows.
      if (i + s < len && !test_reference_is_separator(static_cast<unsigned char>(buf[i + s]))) {
        int ww = test_reference_word_width(&scope.scratch, buf, len, i + s);
        if (ww < 0) return -1;
        // With box 20, column 15 and one space, a word of 4 fits exactly, while one of 5 makes 21
        // and breaks. The spaces then belong to neither row.
        if (ww <= room && col + static_cast<int>(s) + ww > w_box) {
          last()->end = i;
          if (new_row(i + s) != 0) return -1;
          if (cursor >= i && cursor <= i + s) set_cursor(indent);
          i += s;
          continue;
        }
      }
    } else if (c != ' ' && c != '\t' && c != 0 && !isspace(c) && col > indent &&
               (i == 0 || test_reference_is_separator(static_cast<unsigned char>(buf[i - 1])))) {
      // A word is weighed at its first byte: one wider than the room stays and fills its rows.
      int ww = test_reference_word_width(&scope.scratch, buf, len, i);
      // Catches words not weighed at a space, such as those after a tab or after a single space
      // that began the row.
      if (ww < 0) return -1;
      if (ww <= room && col + ww > w_box && new_row(i) != 0) return -1;
    }
    // Place the cluster at i, as it is drawn.
    const char* bytes = buf + i;
    size_t drawn = n;
    if (c == '\t') {
      cw = 0;
    } else if (om_layout_cluster_form(&scope.scratch, buf + i, n, cw, &bytes, &drawn, &cw) != 0) {
      return -1;
    }
    // A full row sends even a zero-width cluster on. In a box of 20, a two-column cluster at
    // column 19 moves whole and leaves that column blank.
    if (col >= w_box || (cw >= 1 && col + cw > w_box)) {
      if (new_row(i) != 0) return -1;
    }
    // Set after any break, so that the cursor goes along with its cluster.
    if (i == cursor) set_cursor(col);
    if (c == '\t') {
      int k = 8 - col % 8;
      for (int t = 0; t < k; ++t) {
        if (col >= w_box && new_row(i) != 0) return -1;
        if (test_reference_append(last(), " ", 1) != 0) return -1;
        ++last()->width;
        ++col;
      }
    } else {
      if (test_reference_append(last(), bytes, drawn) != 0) return -1;
      last()->width += cw;
      col += cw;
    }
    i += n;
    last()->end = i;
  }
  // After a full last row the cursor gets an empty row of its own, which keeps its column inside
  // the box.
  if (cursor == len) {
    if (col >= w_box && new_row(len) != 0) return -1;
    set_cursor(col);
  }
  return 0;
}

// The walk behind both layouts: om_layout_build (layout.cpp) walks from the start, the kept layout
// (kept_layout.cpp) from a later row or mark, taking its earlier rows over where they line up; the
// prompt's rows (prompt.cpp) come first. L1 to L6 are the invariants listed at the head of
// kept_layout.cpp.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "memory.h"
#include "render/layout.h"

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

// Bytes that end a word: NUL and the locale's white space, never printable ASCII. A table is
// good for one locale; the kept layout keeps its own and lays out afresh when that changes.
struct om_layout_separators {
  bool is[256];
};
void om_layout_separators_fill(om_layout_separators* table);

// The end of the run of printable ASCII other than space that begins at from, at most to: such
// bytes are most of a line, so they are looked at eight at a time.
inline size_t om_layout_graphic_end(const char* buf, size_t from, size_t to) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const auto* u = reinterpret_cast<const unsigned char*>(buf);
  size_t k = from;
  while (to - k >= 8) {
    uint64_t x;
    memcpy(&x, u + k, 8);
    // Some byte below 0x21, or above 0x7e: 0x7f + 1 sets the high bit, bytes above have it.
    if (((x - ones * 0x21) & ~x & highs) | (((x + ones) | x) & highs)) break;
    k += 8;
  }
  while (k < to && u[k] > 0x20 && u[k] < 0x7f) ++k;
  return k;
}

struct om_layout_input {
  const char* buf;
  size_t len;
  size_t cursor;
  int box_width;
  int prompt_width;   // of the prompt's last row, where the line begins (om_prompt_end)
  bool prompt_as_is;  // the prompt is row 0 as it is, with nothing to lay out
  const om_layout_separators* separators;
};

// Where a walk stood at the first space of a run (L4): a later walk may resume there after any
// change further on.
struct om_layout_mark {
  size_t at;  // the space
  int row;    // the last row then, whose text was text_len bytes long
  int col;    // also that row's width
  size_t text_len;
};

// A mark appended to marks (cap of them, len now), the older half dropped when they are full.
inline void om_layout_add_mark(om_layout_mark* marks, int cap, int* len, const om_layout_mark& m) {
  if (*len == cap) {
    const int half = cap / 2;
    memmove(marks, marks + half, sizeof(om_layout_mark) * static_cast<size_t>(*len - half));
    *len -= half;
  }
  marks[(*len)++] = m;
}

// The first allocation of a row's text: the indent and a row of ASCII, but no more than 240
// columns of it, so that a box thousands of columns wide costs no more, and 16 bytes for the NUL
// and a few clusters longer than a byte.
inline size_t om_layout_row_hint(int indent, int box_width) {
  return static_cast<size_t>(indent > 0 ? indent : 0) +
         static_cast<size_t>(box_width < 240 ? box_width : 240) + 16;
}

// The word tests (L3) a walk took on the word that ends the line, the only decisions that read
// its end: at the word's first byte, and at each space of the run before it, each moves the word
// to a row of its own when width <= room && base + width > box_width, for its own base column.
// Bytes typed onto the end of that word change nothing else before them while none of these
// answers changes with the width (L2: the bytes before the end measure as they did).
constexpr int OM_LAYOUT_END_TESTS = 4;
struct om_layout_end_word {
  int tests = -1;  // bases held; -1: not known, as when the walk began inside the word
  long long base[OM_LAYOUT_END_TESTS];
  long long width = 0;  // of the word from its first byte to the end of the line

  void add(long long at, long long word_width) {
    if (tests < 0) return;
    width = word_width;
    for (int k = 0; k < tests; ++k) {
      if (base[k] == at) return;
    }
    if (tests == OM_LAYOUT_END_TESTS) {
      tests = -1;
      return;
    }
    base[tests++] = at;
  }
  // Whether every test answers for a word of more columns as it did.
  bool holds(long long more, int room, int box_width) const {
    if (tests < 0) return false;
    for (int k = 0; k < tests; ++k) {
      const bool was = width <= room && base[k] + width > box_width;
      const bool now = width + more <= room && base[k] + width + more > box_width;
      if (was != now) return false;
    }
    return true;
  }
};

// A cluster other than printable ASCII as the word measure found it: at and n bytes, its drawn
// width, and whether it is drawn as its own bytes. Its measure
// read no byte from at + n + 4 on (L2).
struct om_layout_cluster {
  size_t at;
  size_t n;
  int cw;
  bool plain;
};
constexpr int OM_LAYOUT_CLUSTERS = 128;  // a long word's worth; a longer one is measured again

// What a walk may reuse of the kept layout, and what it reports back.
struct om_layout_reuse {
  // The kept rows from the restart on, taken over once the walk lines up with them again; their
  // texts stay here until taken.
  om_render_row* rows = nullptr;
  int count = 0;
  size_t from = 0;  // new bytes at and after this offset are the kept ones moved by delta
  long long delta = 0;
  bool last_is_extra = false;  // the last kept row is there only for a cursor at the end
  int taken_from = -1;         // set by the walk: rows from here on moved into the layout; -1: none
  bool extra_row = false;      // set by the walk: it appended a row for a cursor at the end
  // Marks in buffer order, those before the restart kept; the walk appends its own, dropping
  // the oldest half when full. Null: none are recorded.
  om_layout_mark* marks = nullptr;
  int marks_cap = 0;
  int marks_len = 0;
  // Room for OM_LAYOUT_CLUSTERS: clusters measured before that still hold, in buffer order, and,
  // after the walk, those its last word measure found. Null: none are kept.
  om_layout_cluster* clusters = nullptr;
  int clusters_len = 0;
  // In: bytes allocated for the text of the row a resumed walk cuts back, or 0 when not known.
  // Out: those of the last row the walk laid out itself, 0 when it ended on a row taken over.
  size_t row_cap = 0;
  // Out: the tests on the word that ends the line, known when the walk began before them and
  // ran to the end.
  om_layout_end_word end_word;
  // Out: the cluster the walk placed last, when it ends the line and is drawn as its own bytes;
  // else at is SIZE_MAX.
  om_layout_cluster last_cluster{SIZE_MAX, 0, 0, false};
};

// Bytes (into n) and drawn columns of the cluster at p < len; -1 when memory runs out.
int om_layout_cluster_at(const char* buf, size_t len, size_t p, size_t* n);
// The prompt's rows, the last of them line_row, and the cursor as a walk from the start expects
// them; in.prompt_width is the width of that last row.
[[nodiscard]] int om_prompt_begin(const om_layout_input& in, const char* prompt,
                                  om_render_layout* layout);
// Lays out from at, after the rows already in layout: at 0 on the prompt's last row, else on a
// row of its own from the indent, which is sound only where L1 holds. 0; -1 when memory runs out;
// 1, with nothing changed, when L1 does not hold at at.
[[nodiscard]] int om_layout_walk(const om_layout_input& in, om_render_layout* layout, size_t at,
                                 om_layout_reuse* reuse);
// Lays out from a mark of the walk that built layout, the same layout and line up to the mark's
// space and the cursor at or after it: rows after the mark's row are gone already, and that row
// is cut back to the mark. 0, or -1 when memory runs out.
[[nodiscard]] int om_layout_walk_from(const om_layout_input& in, om_render_layout* layout,
                                      const om_layout_mark& mark, om_layout_reuse* reuse);

// The kept layout: the layout of the last frame, kept so that a key costs the rows it changes, not
// the whole line.
//
// After an edit the rows before it stay, once no decision taken in them can see the changed bytes.
// The walk restarts at such a row, or better inside one at a mark, the first space of the last run
// before the edit; past the edit and the cursor it takes the kept rows over as soon as one begins
// at the same bytes. A key typed at the end of a line then walks its last word, not its last rows,
// and most such keys need no walk at all (om_kept_append).
// Three later layers are each one step below: resuming at marks (om_kept_resume_mark), clusters
// carried over (om_kept_carry_clusters) and rows known unchanged (om_kept_unchanged_rows).
//
// The invariants the shortcuts rest on, named where the code relies on them:
// L1 A row whose first byte is not a tab and whose first cluster fits in the room begins at the
//    indent and is laid out from its own bytes on, however the row before it ended.
// L2 No decision reads 4 or more bytes past its cluster: measuring a cluster looks at most at the
//    code point after it.
// L3 The word test, at a word's first byte, moves the word to a new row only when it fits in one
//    row's room; inside a word only the wrap ends a row.
// L4 No decision before the first space of a run looks past that space: a word ends at a
//    separator, and every earlier run ends before it.
// L5 A joiner glues the code point after it to its cluster, separator or not: near one, no word
//    bound holds.
// L6 The walk places the cursor itself: it restarts at or before the cursor, and takes over no row
//    that begins at or before it.
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include "memory.h"
#include "render/layout_walk.h"
#include "render/store.h"

namespace {
// Marks of the last runs of spaces; a full list drops its older half, so edits near the end of the
// line, where typing happens, keep finding one.
constexpr int OM_KEPT_MARKS = 16;
// Rows tried as a restart before the walk begins at the top: a long line edited far from its end
// costs a walk from the top, never a window of many rows.
constexpr int OM_KEPT_ROW_TRIES = 8;
}  // namespace

struct om_kept_layout {
  om_render_layout layout;
  size_t len;  // of the line that layout shows; the line records its own changes
  size_t cursor;
  char* prompt;  // the prompt is compared by its bytes, not by its address
  size_t prompt_len;
  int box_width;
  int prompt_width;
  bool prompt_as_is;
  bool extra_row;        // the last row is there only for a cursor at the end
  om_render_row* aside;  // the rows after a restart, while the walk may take them over
  int aside_cap;
  // White space is the locale's: the thread's locale and the global one's character type name
  // that the layout saw, so that a host's setlocale between frames lays the line out afresh
  // once the line holds a byte whose class the locale decides.
  locale_t locale;
  char* ctype;
  om_layout_separators separators;      // of that locale
  om_layout_mark marks[OM_KEPT_MARKS];  // of the walks that built layout, in buffer order
  int marks_len;
  om_layout_cluster clusters[OM_LAYOUT_CLUSTERS];  // the last word measured, of the line
  int clusters_len;
  size_t last_cap;                 // bytes allocated for the last row's text, when known; else 0
  om_layout_end_word end_word;     // the tests on the word that ends the line, when known
  om_layout_cluster last_cluster;  // the one that ends the line, when known; else at SIZE_MAX
  // The line holds only printable ASCII and spaces: the locale was not asked since, and need not be
  // while the line stays so.
  bool locale_free;
};

namespace {

bool om_kept_plain_ascii(const char* buf, size_t from, size_t to) {
  return from < to && om_layout_graphic_end(buf, from, to) == to;
}

// A row tried as a restart, restart, for a change on row edit of layout.
struct om_kept_rows {
  const om_render_layout& layout;
  int restart;
  int edit;
  int room;
  int box_width;
  size_t len;  // of the line

  // Whether one word can run from the row before the restart through to the edit's row.
  bool one_word_possible() const {
    return edit < layout.count && edit - 1 >= restart && restart >= 1;
  }
};

// The bytes [start, changed_at) before a change, grown backwards a row at a time, each byte looked
// at once: do the rows before start keep their decisions when the bytes from changed_at on change?
// They do once a word ends in the window at least 4 bytes before the change (L2, L4), or once more
// than a row's room of one word runs through it (L3); near a joiner, never (L5).
struct om_kept_window {
  const char* buf;
  const bool* sep;
  size_t changed_at;
  size_t start;
  bool joiner = false;
  bool bounded = false;  // a word, then a separator at least 4 bytes before the change
  bool any_sep = false;
  bool late_sep = false;  // a separator at least 4 bytes before the change

  om_kept_window(const char* b, const om_layout_separators& table, size_t at)
      : buf(b), sep(table.is), changed_at(at), start(at) {}

  void extend(size_t to) {
    const auto* u = reinterpret_cast<const unsigned char*>(buf);
    for (const char* p = buf + to; p < buf + start;) {  // U+200D is e2 80 8d
      p = static_cast<const char*>(memchr(p, 0xe2, static_cast<size_t>(buf + start - p)));
      if (!p) break;
      size_t k = static_cast<size_t>(p - buf);
      if (k + 2 < changed_at && u[k + 1] == 0x80 && u[k + 2] == 0x8d) joiner = true;
      ++p;
    }
    bool word = false;
    bool sep_here = false;
    for (size_t k = to; k < start; ++k) {
      if (u[k] > 0x20 && u[k] < 0x7f) {  // printable ASCII, most of any line
        word = true;
        k = om_layout_graphic_end(buf, k, start) - 1;
        continue;
      }
      auto c = u[k];
      if (sep[c]) {
        any_sep = true;
        if (k + 4 <= changed_at) {  // L2
          if (word) bounded = true;
          sep_here = true;
        }
      } else {
        word = true;
      }
    }
    if (word && late_sep) bounded = true;  // every separator already seen lies after this word
    late_sep = late_sep || sep_here;
    start = to;
  }

  // Whether the row that begins at the window's start is a restart for a change on row
  // rows.edit: its first cluster keeps its bytes and width (L2), and the decisions before it
  // keep theirs, because a word ends in the window (bounded) or because one word runs through it
  // over more than a row's room (L3).
  bool prefix_holds(const om_kept_rows& rows, int* last_plain) const {
    if (changed_at < start + 8 || joiner) return false;  // 8: too close to the change to matter
    if (!bounded && (any_sep || start < 1 || !rows.one_word_possible())) return false;
    size_t n = 0;
    const int cw = om_layout_cluster_at(buf, rows.len, start, &n);
    if (cw < 0 || start + n + 4 > changed_at) return false;
    return bounded || word_through_full_rows(rows, cw, last_plain);
  }

  // Inside a word that runs on from a row the wrap ended: the rows from here to the change hold
  // more of the word than a row's room, so its test at its first byte keeps its answer (L3).
  // last_plain keeps whether the row before the edit's is printable ASCII: its clusters before
  // the change keep a column each, so it counts with the full rows.
  bool word_through_full_rows(const om_kept_rows& rows, int cw, int* last_plain) const {
    const om_render_layout& layout = rows.layout;
    const om_render_row& before = layout.rows[rows.restart - 1];
    if (sep[static_cast<unsigned char>(buf[start - 1])] ||
        (before.width < rows.box_width && before.width + cw <= rows.box_width)) {
      return false;
    }
    long long width = 0;
    for (int k = rows.restart; k <= rows.edit - 2; ++k)
      width += layout.rows[k].width - layout.rows[k].start_col;
    if (*last_plain < 0) {
      *last_plain =
          om_kept_plain_ascii(buf, layout.rows[rows.edit - 1].start, layout.rows[rows.edit].start);
    }
    if (*last_plain)
      width += layout.rows[rows.edit - 1].width - layout.rows[rows.edit - 1].start_col;
    if (width > rows.room) return true;  // L3
    return width == rows.room && full_ascii_row_before(rows);
  }

  // A row's room of the word, and before it a row of the same word in printable ASCII: every
  // position before the start has a column of its own ahead of that room.
  bool full_ascii_row_before(const om_kept_rows& rows) const {
    return om_kept_plain_ascii(buf, rows.layout.rows[rows.restart - 1].start, start);
  }
};

// Index of the last row whose start is at or before pos.
int om_kept_row_at(const om_render_layout& layout, size_t pos) {
  int lo = 0, hi = layout.count;
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    if (layout.rows[mid].start <= pos) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Nothing is kept: the next frame lays out afresh, and the store's rows are no longer known.
void om_kept_drop(om_state* st, om_kept_layout* kept) {
  om_layout_free(&kept->layout);
  kept->last_cap = 0;
  kept->end_word = om_layout_end_word{};
  kept->last_cluster = om_layout_cluster{SIZE_MAX, 0, 0, false};
  kept->marks_len = 0;
  kept->clusters_len = 0;
  kept->len = 0;
  kept->box_width = -1;
  om_render_store_forget(st);
}

// What a layout depends on besides the line.
struct om_kept_frame {
  const char* prompt;  // never null
  size_t prompt_len;   // counted only for a layout afresh
  int box_width;
  locale_t locale;
  const char* ctype;  // never null
};

om_kept_frame om_kept_frame_now(const char* prompt, int box_width) {
  om_kept_frame frame{};
  frame.prompt = prompt ? prompt : "";
  frame.box_width = box_width;
  frame.ctype = "";
  return frame;
}

void om_kept_ask_locale(om_kept_frame* frame) {
  frame->locale = uselocale(static_cast<locale_t>(0));
  frame->ctype = setlocale(LC_CTYPE, nullptr);  // asks, changes nothing
  if (!frame->ctype) frame->ctype = "";
}

// Whether the bytes [from, to) are printable ASCII or spaces. A line of them lays out alike in
// every locale: the locale says which bytes are white space, and of these only the space, in all.
bool om_kept_locale_free(const char* buf, size_t from, size_t to) {
  const auto* u = reinterpret_cast<const unsigned char*>(buf);
  for (size_t k = from; k < to; ++k) {
    if (u[k] < 0x20 || u[k] >= 0x7f) return false;
  }
  return true;
}

bool om_kept_same_locale(const om_kept_layout& kept, const om_kept_frame& frame) {
  return kept.ctype && kept.locale == frame.locale && strcmp(kept.ctype, frame.ctype) == 0;
}

// The prompt's bytes against the kept ones, in one pass that stops at the first difference: a
// prompt is a few bytes, for which counting it first and a memcmp cost more than the comparison.
bool om_kept_same_prompt(const om_kept_layout& kept, const char* prompt) {
  for (size_t k = 0; k < kept.prompt_len; ++k) {
    if (prompt[k] != kept.prompt[k]) return false;  // a NUL in prompt ends it here
  }
  return prompt[kept.prompt_len] == '\0';
}

// The same width and prompt; the locale is asked apart, only when the line needs it.
bool om_kept_same_frame(const om_kept_layout& kept, const om_kept_frame& frame) {
  return kept.layout.count > 0 && kept.box_width == frame.box_width && kept.prompt &&
         om_kept_same_prompt(kept, frame.prompt);
}

om_layout_input om_kept_input(const om_kept_layout& kept, const om_line& line, int box_width,
                              int prompt_width, bool prompt_as_is) {
  return om_layout_input{line.buf,     line.len,     line.cursor,     box_width,
                         prompt_width, prompt_as_is, &kept.separators};
}

// The line as the layout now shows it.
void om_kept_keep_line(om_kept_layout* kept, const om_line& line) {
  kept->len = line.len;
  kept->cursor = line.cursor;
}

[[nodiscard]] int om_kept_keep_frame(om_kept_layout* kept, const om_kept_frame& frame,
                                     bool same_locale) {
  char* prompt = om_memory_copy(frame.prompt, frame.prompt_len);
  if (!prompt) return -1;
  free(kept->prompt);
  kept->prompt = prompt;
  kept->prompt_len = frame.prompt_len;
  if (same_locale) return 0;
  char* ctype = om_memory_strdup(frame.ctype);
  if (!ctype) return -1;
  free(kept->ctype);
  kept->ctype = ctype;
  kept->locale = frame.locale;
  return 0;
}

// Another width, prompt or locale: the rows move or change, so the line is laid out from nothing.
const om_render_layout* om_kept_lay_out_afresh(om_state* st, om_kept_layout* kept,
                                               om_kept_frame frame, const char* prompt) {
  frame.prompt_len = strlen(frame.prompt);
  om_kept_ask_locale(&frame);
  const bool same_locale = om_kept_same_locale(*kept, frame);
  if (!same_locale) om_layout_separators_fill(&kept->separators);
  om_kept_drop(st, kept);
  if (om_kept_keep_frame(kept, frame, same_locale) != 0) return nullptr;
  bool as_is = true;
  const int prompt_width = om_prompt_end(prompt, frame.box_width, &as_is);
  const om_layout_input in = om_kept_input(*kept, st->line, frame.box_width, prompt_width, as_is);
  om_layout_reuse none{};
  none.marks = kept->marks;
  none.marks_cap = OM_KEPT_MARKS;
  none.clusters = kept->clusters;  // none kept: the line may be another
  if (om_prompt_begin(in, prompt, &kept->layout) != 0 ||
      om_layout_walk(in, &kept->layout, 0, &none) != 0) {
    om_kept_drop(st, kept);
    return nullptr;
  }
  om_kept_keep_line(kept, st->line);
  kept->box_width = frame.box_width;
  kept->prompt_width = in.prompt_width;
  kept->prompt_as_is = in.prompt_as_is;
  kept->extra_row = none.extra_row;
  kept->marks_len = none.marks_len;
  kept->clusters_len = none.clusters_len;
  kept->last_cap = none.row_cap;
  kept->end_word = none.end_word;
  kept->last_cluster = none.last_cluster;
  kept->locale_free = om_kept_locale_free(st->line.buf, 0, st->line.len);
  return &kept->layout;
}

// What changed since the kept layout.
struct om_kept_change {
  size_t changed_at;  // no byte before it differs
  size_t kept_tail;   // equal bytes at the ends of both lines, none of them before changed_at
  bool same_bytes;    // only the cursor may have moved
};

// The change the line recorded since the kept layout took it last, which lies within both lines.
om_kept_change om_kept_find_change(const om_kept_layout& kept, const om_line& line,
                                   const om_line_change& recorded) {
  const size_t shorter = kept.len < line.len ? kept.len : line.len;
  om_kept_change change{};
  change.changed_at = recorded.from < shorter ? recorded.from : shorter;
  change.same_bytes = kept.len == line.len && change.changed_at == line.len;
  if (!change.same_bytes) {
    const size_t most = shorter - change.changed_at;
    change.kept_tail = recorded.tail < most ? recorded.tail : most;
  }
  return change;
}

// Where the walk starts again.
struct om_kept_restart {
  enum kind_t {
    at_mark,
    at_row,
    at_top
  } kind;
  int row;   // the mark's row or the row; 0 at the top
  int mark;  // the mark's index, at_mark only
};

// The latest mark before the change and not past the cursor (L4, L6), or -1.
int om_kept_resume_mark(const om_kept_layout& kept, const om_line& line,
                        const om_kept_change& change) {
  int mark = kept.marks_len - 1;
  while (mark >= 0 &&
         (kept.marks[mark].at >= change.changed_at || kept.marks[mark].at > line.cursor)) {
    --mark;
  }
  return mark;
}

// The cursor alone moved: its row, or the one before a tab's continuation (L1).
int om_kept_cursor_row(const om_kept_layout& kept, const om_line& line, int edit_row) {
  int row = edit_row;
  while (row > 0 && line.buf[kept.layout.rows[row].start] == '\t') --row;
  return row;
}

// The latest row before the change whose decisions the change cannot reach, or 0.
int om_kept_row_before_change(const om_kept_layout& kept, const om_line& line,
                              const om_kept_change& change, int edit_row, int room, int box_width) {
  const om_render_layout& layout = kept.layout;
  om_kept_window window(line.buf, kept.separators, change.changed_at);
  int last_plain = -1;  // asked only when a word runs through the window
  for (int row = edit_row, tries = 0; row >= 1 && tries < OM_KEPT_ROW_TRIES; --row) {
    const size_t start = layout.rows[row].start;
    window.extend(start < change.changed_at ? start : change.changed_at);
    if (window.joiner) break;  // every earlier row holds it too (L5)
    if (start > line.cursor || line.buf[start] == '\t') continue;  // L6, L1
    ++tries;
    if (window.prefix_holds(om_kept_rows{layout, row, edit_row, room, box_width, line.len},
                            &last_plain)) {
      return row;
    }
  }
  return 0;
}

om_kept_restart om_kept_choose_restart(const om_kept_layout& kept, const om_line& line,
                                       const om_kept_change& change, int room, int box_width) {
  const int edit_row =
      om_kept_row_at(kept.layout, change.same_bytes ? line.cursor : change.changed_at);
  const int mark = om_kept_resume_mark(kept, line, change);
  // A mark on the edit's row lies at or after any restart row. One on the row before costs the
  // end of that row at most, and the edit's row is then seldom a restart worth the window's cost.
  if (mark >= 0 && kept.marks[mark].row >= edit_row - 1) {
    return {om_kept_restart::at_mark, kept.marks[mark].row, mark};
  }
  int row = change.same_bytes
                ? om_kept_cursor_row(kept, line, edit_row)
                : om_kept_row_before_change(kept, line, change, edit_row, room, box_width);
  // A row that begins at offset 0 follows the prompt's rows, which only the top lays out.
  if (kept.layout.rows[row].start == 0) row = 0;
  if (mark >= 0 && (row == 0 || kept.marks[mark].at >= kept.layout.rows[row].start)) {
    return {om_kept_restart::at_mark, kept.marks[mark].row, mark};
  }
  if (row == 0) return {om_kept_restart::at_top, 0, -1};
  return {om_kept_restart::at_row, row, -1};
}

// The rows after the restart move aside, and the restart's row too unless the walk resumes inside
// it; the prompt's rows never line up with anything. The layout keeps the rows before them. Returns
// the index of the first row set aside, or -1 when memory runs out.
int om_kept_set_aside(om_kept_layout* kept, const om_line& line, const om_kept_change& change,
                      const om_kept_restart& restart, om_layout_reuse* reuse) {
  om_render_layout& layout = kept->layout;
  const int first_aside = restart.kind == om_kept_restart::at_mark ? restart.row + 1
                          : restart.row > 0                        ? restart.row
                                                                   : layout.line_row + 1;
  const int count = layout.count - first_aside;
  if (count > kept->aside_cap) {
    auto* grown = static_cast<om_render_row*>(
        realloc(kept->aside, sizeof(om_render_row) * static_cast<size_t>(count)));
    if (!grown) return -1;
    kept->aside = grown;
    kept->aside_cap = count;
  }
  if (count > 0) {
    memcpy(kept->aside, layout.rows + first_aside,
           sizeof(om_render_row) * static_cast<size_t>(count));
  }
  reuse->rows = kept->aside;
  reuse->count = count > 0 ? count : 0;
  reuse->from = change.same_bytes ? 0 : line.len - change.kept_tail;
  reuse->delta = static_cast<long long>(line.len) - static_cast<long long>(kept->len);
  reuse->last_is_extra = kept->extra_row;
  // The resumed row's text was allocated for the whole row when it is the last one.
  if (restart.kind == om_kept_restart::at_mark && restart.row == layout.count - 1) {
    reuse->row_cap = kept->last_cap;
  }
  layout.count = first_aside;
  return first_aside;
}

// Clusters measured that ended at least 4 bytes before the change still hold (L2).
void om_kept_carry_clusters(om_kept_layout* kept, const om_kept_change& change,
                            om_layout_reuse* reuse) {
  reuse->clusters = kept->clusters;
  reuse->clusters_len = kept->clusters_len;
  if (change.same_bytes) return;
  while (reuse->clusters_len > 0) {
    const om_layout_cluster& last = kept->clusters[reuse->clusters_len - 1];
    if (last.at + last.n + 4 <= change.changed_at) break;
    --reuse->clusters_len;
  }
}

// Of the rows now, those the walk left as the kept layout had them, at the same index: the rows
// before the restart, and the rows taken over when they kept their index.
om_render_known_rows om_kept_unchanged_rows(const om_kept_layout& kept,
                                            const om_kept_restart& restart,
                                            const om_layout_reuse& reuse, int first_aside) {
  om_render_known_rows unchanged;
  unchanged.before = restart.kind == om_kept_restart::at_top ? 0 : restart.row;
  const int taken =
      reuse.taken_from >= 0 ? reuse.count - (reuse.last_is_extra ? 1 : 0) - reuse.taken_from : 0;
  const int first_taken = kept.layout.count - taken;
  if (taken > 0 && first_taken == first_aside + reuse.taken_from) unchanged.from = first_taken;
  return unchanged;
}

int om_kept_walk_from_top(om_kept_layout* kept, const om_layout_input& in, const char* prompt,
                          om_layout_reuse* reuse) {
  om_render_layout& layout = kept->layout;
  for (int k = 0; k < layout.count; ++k) free(layout.rows[k].text);
  layout.count = 0;
  reuse->marks_len = 0;
  if (om_prompt_begin(in, prompt, &layout) != 0) return -1;
  return om_layout_walk(in, &layout, 0, reuse);
}

// The walk from the restart, which falls back to the top when the row is no restart after all
// (L1). 0, or -1 when memory runs out.
int om_kept_walk_from(om_kept_layout* kept, const om_layout_input& in, const char* prompt,
                      om_kept_restart* restart, om_layout_reuse* reuse) {
  om_render_layout& layout = kept->layout;
  switch (restart->kind) {
  case om_kept_restart::at_mark:
    reuse->marks_len = restart->mark;  // the walk marks the resumed space again
    return om_layout_walk_from(in, &layout, kept->marks[restart->mark], reuse);
  case om_kept_restart::at_row: {
    const size_t start = layout.rows[restart->row].start;
    // Marks before the row stay: nothing up to them changed.
    while (reuse->marks_len < kept->marks_len && kept->marks[reuse->marks_len].at < start) {
      ++reuse->marks_len;
    }
    // The cursor lies at or after the row's start, so the walk meets it (L6).
    layout.cursor_row = 0;
    layout.cursor_col = 0;
    const int rc = om_layout_walk(in, &layout, start, reuse);
    if (rc != 1) return rc;
    restart->kind = om_kept_restart::at_top;  // the rows set aside still line up from there
    return om_kept_walk_from_top(kept, in, prompt, reuse);
  }
  case om_kept_restart::at_top:
    break;
  }
  return om_kept_walk_from_top(kept, in, prompt, reuse);
}

// Lays the line out again from the restart, taking the kept rows over where they line up. 0 with
// the rows left unchanged in unchanged, or -1 when memory runs out.
[[nodiscard]] int om_kept_walk(om_kept_layout* kept, const om_layout_input& in, const char* prompt,
                               const om_line& line, const om_kept_change& change,
                               om_kept_restart restart, om_render_known_rows* unchanged) {
  om_layout_reuse reuse{};
  reuse.marks = kept->marks;
  reuse.marks_cap = OM_KEPT_MARKS;
  const int first_aside = om_kept_set_aside(kept, line, change, restart, &reuse);
  if (first_aside < 0) return -1;
  om_kept_carry_clusters(kept, change, &reuse);
  const int rc = om_kept_walk_from(kept, in, prompt, &restart, &reuse);
  // Rows that were not taken over go; those taken were moved and left null behind.
  for (int k = 0; k < reuse.count; ++k) free(kept->aside[k].text);
  if (rc != 0) return -1;
  kept->extra_row = reuse.taken_from >= 0 ? false : reuse.extra_row;
  kept->marks_len = reuse.marks_len;
  kept->clusters_len = reuse.clusters_len;
  kept->last_cap = reuse.row_cap;
  kept->end_word = reuse.end_word;
  kept->last_cluster = reuse.last_cluster;
  *unchanged = om_kept_unchanged_rows(*kept, restart, reuse, first_aside);
  return 0;
}

// A fresh last row from byte start, filled to the indent: the wrap rule's row, and the row the
// cursor goes to once the last one fills the width.
int om_kept_open_row(om_render_layout* layout, om_layout_text* text, size_t start, int indent) {
  if (om_layout_reserve(layout, layout->count + 1) != 0) return -1;
  layout->rows[layout->count++] = om_render_row{nullptr, 0, start, start, indent, indent};
  text->cap = 0;
  if (indent > 0 && text->spaces(&layout->rows[layout->count - 1], static_cast<size_t>(indent))) {
    return -1;
  }
  return 0;
}

// The end of an append without a walk: the cursor after the last cluster, at col, or at the indent
// of a row begun for it once the last row is full; and what the next key needs kept. 1, or -1 when
// no row can be had. first_changed: the first row the store compares.
[[gnu::always_inline]] inline int om_kept_appended(om_state* st, om_kept_layout* kept,
                                                   om_layout_text* text, int col, int box_width,
                                                   int indent, const om_layout_cluster& last,
                                                   int first_changed) {
  om_render_layout& layout = kept->layout;
  kept->extra_row = col >= box_width;
  if (kept->extra_row) {
    if (om_kept_open_row(&layout, text, st->line.len, indent) != 0) return -1;
    col = indent;
  }
  layout.cursor_row = layout.count - 1;
  layout.cursor_col = col;
  kept->last_cluster = last;
  kept->last_cap = layout.rows[layout.count - 1].text ? text->cap : 0;
  om_render_store_kept(st, first_changed, INT_MAX);
  return 1;
}

// Printable ASCII other than space: a cluster of one column of its own after any of these, which
// no separator test sees.
bool om_kept_graphic(unsigned char c) {
  return c > 0x20 && c < 0x7f;
}

// The bytes at n to the end, cw columns of clusters of their own that continue the word at the
// end, tipped it over the row's edge: the test at the first space of the run before the word now
// moves it to a row of its own (L3), where it fits whole, as the walk from that space's mark
// would. The row before keeps what it had up to the mark; the word's clusters before n are drawn
// as their own bytes, which the row shows; the new row's first cluster takes no test (its column
// is the indent), so the space's test is the one left on the word. As om_kept_append.
int om_kept_move_word(om_state* st, om_kept_layout* kept, int box_width, int cw,
                      const om_layout_cluster& last) {
  const om_line& line = st->line;
  om_render_layout& layout = kept->layout;
  const size_t n = kept->len;
  const auto* u = reinterpret_cast<const unsigned char*>(line.buf);
  const int indent = om_layout_indent(box_width, kept->prompt_width);
  const int room = om_layout_room(box_width, indent);
  const om_layout_end_word& ends = kept->end_word;
  const long long width = ends.width + cw;  // of the word once moved
  const int word_row = layout.count - (kept->extra_row ? 2 : 1);
  if (ends.tests != 1 || width > room || kept->marks_len < 1 || word_row < 0) return 0;
  const om_layout_mark& mark = kept->marks[kept->marks_len - 1];
  om_render_row& row = layout.rows[word_row];
  if (mark.row != word_row || mark.at <= row.start || mark.at >= n || row.end != n) return 0;
  size_t at = mark.at;  // the word's first byte, after the run of spaces
  while (at < n && u[at] == ' ') ++at;
  const size_t spaces = at - mark.at;
  const size_t word_text = mark.text_len + spaces;  // where the word begins in the row's text
  if (at == n || ends.base[0] != mark.col + static_cast<long long>(spaces) ||
      ends.base[0] + width <= box_width || row.text_len != word_text + (n - at) ||
      memcmp(row.text + word_text, line.buf + at, n - at) != 0) {
    return 0;
  }
  for (size_t k = at; k < n; ++k) {
    if (kept->separators.is[u[k]]) return 0;  // the run's end and the word's, then
  }
  if (kept->extra_row) {
    free(layout.rows[layout.count - 1].text);
    --layout.count;
  }
  row.text_len = mark.text_len;
  row.text[row.text_len] = '\0';
  row.width = mark.col;
  row.end = mark.at;
  om_layout_text text;
  text.hint = om_layout_row_hint(indent, box_width);
  if (om_kept_open_row(&layout, &text, at, indent) != 0) return -1;
  om_render_row& to = layout.rows[layout.count - 1];
  if (text.append(&to, line.buf + at, line.len - at) != 0) return -1;
  to.width += static_cast<int>(width);
  to.end = line.len;
  int col = indent + static_cast<int>(width);
  kept->end_word.width = width;
  return om_kept_appended(st, kept, &text, col, box_width, indent, last, word_row);
}

// A code point typed at the end that joins the cluster before it (a mark, a selector, a
// modifier, a joiner): that cluster, of cw columns now, is placed again where it began, after
// another on the last row, as the walk would place it. The measures before it hold (L2), and the
// word tests answer for its new width as before. As om_kept_append.
int om_kept_append_joined(om_state* st, om_kept_layout* kept, int box_width,
                          const om_layout_cluster& before, int cw) {
  const om_line& line = st->line;
  om_render_layout& layout = kept->layout;
  const int indent = om_layout_indent(box_width, kept->prompt_width);
  const int room = om_layout_room(box_width, indent);
  om_render_row& row = layout.rows[layout.count - 1];
  const size_t n = line.len - before.at;  // the cluster's bytes now
  if (!before.plain || kept->extra_row || row.start >= before.at || !row.text ||
      row.text_len < before.n || layout.cursor_col < before.cw ||
      !om_layout_plain(line.buf + before.at, n) ||
      !kept->end_word.holds(cw - before.cw, room, box_width)) {
    return 0;
  }
  // A separator inside the cluster, a space with a mark or a joiner on it, begins the word the
  // tests weigh after it, in the middle of the cluster: that word does not grow by the
  // cluster's columns.
  for (size_t k = before.at; k < line.len; ++k) {
    if (kept->separators.is[static_cast<unsigned char>(line.buf[k])]) return 0;
  }
  // Measures kept from the walk that saw the cluster shorter no longer hold.
  while (kept->clusters_len > 0 && kept->clusters[kept->clusters_len - 1].at >= before.at) {
    --kept->clusters_len;
  }
  om_layout_text text;
  text.cap = kept->last_cap;
  text.hint = om_layout_row_hint(indent, box_width);
  const int first_changed = layout.count - 1;
  row.text_len -= before.n;
  row.text[row.text_len] = '\0';
  row.width -= before.cw;
  row.end = before.at;
  int col = layout.cursor_col - before.cw;
  if (col >= box_width || (cw >= 1 && col + cw > box_width)) {  // the wrap rule
    if (om_kept_open_row(&layout, &text, before.at, indent) != 0) return -1;
    col = indent;
  }
  om_render_row& to = layout.rows[layout.count - 1];
  if (text.append(&to, line.buf + before.at, n) != 0) return -1;
  to.width += cw;
  to.end = line.len;
  col += cw;
  kept->end_word.width += cw - before.cw;
  return om_kept_appended(st, kept, &text, col, box_width, indent,
                          om_layout_cluster{before.at, n, cw, true}, first_changed);
}

// The bytes at n to the end, of the line, when they are one whole code point, drawn as its own
// bytes, none of them ending a word: their length, else 0.
size_t om_kept_whole_code_point(const om_kept_layout& kept, const om_line& line, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(line.buf);
  const size_t added = line.len - n;
  const unsigned char c = u[n];
  const size_t whole = c < 0x80 ? 1 : c < 0xc2 ? 0 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf5 ? 4 : 0;
  // Drawn as its own bytes (om_layout_plain): continuation bytes always are, a lead unless it
  // is a control's or the lead 0xc2 of one.
  if (whole != added || c < 0x20 || c == 0x7f || c == 0xc2 || kept.separators.is[c]) return 0;
  for (size_t k = n + 1; k < line.len; ++k) {
    if ((u[k] & 0xc0) != 0x80 || kept.separators.is[u[k]]) return 0;
  }
  return added;
}

// A word of one cluster, cw columns of the bytes at n to the end, begun after the run of spaces
// from first, whose test at its first space moves the word to a row of its own (L3): the row of
// that space's mark keeps what it had up to the mark, the spaces of the run go with no row, and
// the word begins a row at the indent, where it takes no test of its own. The rows after the
// mark's row, when there are, hold only spaces of the run or the cursor's row. As om_kept_append.
int om_kept_break_run(om_state* st, om_kept_layout* kept, int box_width, size_t first, long long cw,
                      const om_layout_cluster& placed) {
  const om_line& line = st->line;
  om_render_layout& layout = kept->layout;
  const size_t n = kept->len;
  const int indent = om_layout_indent(box_width, kept->prompt_width);
  const int room = om_layout_room(box_width, indent);
  if (kept->marks_len < 1) return 0;
  const om_layout_mark& mark = kept->marks[kept->marks_len - 1];
  const long long base = mark.col + static_cast<long long>(n - first);
  const int last = layout.count - 1;
  if (mark.at != first || mark.row < last - 1 || mark.row > last || cw > room ||
      base + cw <= box_width) {
    return 0;
  }
  if (mark.row < last) {
    const om_render_row& spaces = layout.rows[last];
    const auto blanks = static_cast<long long>(indent) + static_cast<long long>(n - spaces.start);
    if (spaces.start < first || spaces.width != blanks ||
        static_cast<long long>(spaces.text_len) != blanks) {
      return 0;
    }
    free(spaces.text);
    layout.count = last;
  }
  om_render_row& row = layout.rows[mark.row];
  row.text_len = mark.text_len;
  if (row.text) row.text[row.text_len] = '\0';
  row.width = mark.col;
  row.end = first;
  om_layout_text text;
  text.hint = om_layout_row_hint(indent, box_width);
  if (om_kept_open_row(&layout, &text, n, indent) != 0) return -1;
  om_render_row& to = layout.rows[layout.count - 1];
  if (text.append(&to, line.buf + n, line.len - n) != 0) return -1;
  to.width += static_cast<int>(cw);  // at most the room
  to.end = line.len;
  int col = to.width;
  kept->end_word = om_layout_end_word{};
  kept->end_word.tests = 0;
  kept->end_word.add(base, cw);
  return om_kept_appended(st, kept, &text, col, box_width, indent, placed, mark.row);
}

// A word of one cluster begun after a run of spaces that follows a word, the run on the last row
// after its start, the cursor after it: the last space is a cluster of its own that the new one
// does not join, and the tests at the run's first space and at the word's first byte, taken as
// the walk would (both from the cursor's column, as om_kept_append_ascii says), leave the word
// where it is. As om_kept_append.
[[gnu::noinline]] int om_kept_append_after_space(om_state* st, om_kept_layout* kept,
                                                 int box_width) {
  const om_line& line = st->line;
  om_render_layout& layout = kept->layout;
  const size_t n = kept->len;
  const auto* u = reinterpret_cast<const unsigned char*>(line.buf);
  const size_t added = line.len - n;
  const int indent = om_layout_indent(box_width, kept->prompt_width);
  const int room = om_layout_room(box_width, indent);
  const om_layout_cluster& space = kept->last_cluster;
  const size_t row_start = layout.rows[layout.count - 1].start;
  size_t first = n - 1;  // of the run
  while (first > 0 && u[first - 1] == ' ') --first;
  if (first < 1 || space.at != n - 1 || space.n != 1 || kept->separators.is[u[first - 1]] ||
      om_kept_whole_code_point(*kept, line, n) == 0) {
    return 0;
  }
  int cw = 0;
  int space_cw = 0;
  if (om_cluster_len_width(line.buf, line.len, n - 1, &space_cw) != 1 ||
      om_cluster_len_width(line.buf, line.len, n, &cw) != added) {
    return 0;
  }
  // A run that the wrap or the cursor's row took past its row was weighed where that row ended.
  if (kept->extra_row || row_start >= first)
    return om_kept_break_run(st, kept, box_width, first, cw, om_layout_cluster{n, added, cw, true});
  om_layout_end_word end_word;
  end_word.tests = 0;
  end_word.width = cw;
  const int col = layout.cursor_col;
  if (col > indent) {
    if (cw <= room && col + cw > box_width)
      return om_kept_break_run(st, kept, box_width, first, cw,
                               om_layout_cluster{n, added, cw, true});
    end_word.add(col, cw);
  }
  om_layout_text text;
  text.cap = kept->last_cap;
  text.hint = om_layout_row_hint(indent, box_width);
  const int first_changed = layout.count - 1;
  int at = col;
  if (at >= box_width || (cw >= 1 && at + cw > box_width)) {  // the wrap rule
    if (om_kept_open_row(&layout, &text, n, indent) != 0) return -1;
    at = indent;
  }
  om_render_row& row = layout.rows[layout.count - 1];
  if (text.append(&row, line.buf + n, added) != 0) return -1;
  row.width += cw;
  row.end = line.len;
  at += cw;
  kept->end_word = end_word;
  return om_kept_appended(st, kept, &text, at, box_width, indent,
                          om_layout_cluster{n, added, cw, true}, first_changed);
}

// One cluster onto the word at the end after one other than ASCII, or one other than ASCII
// itself: it begins a cluster of its own (the one before it measures as it did, L2), is drawn as
// its own bytes, and none of its bytes ends a word, so that the walk would only place it. As
// om_kept_append.
[[gnu::noinline]] int om_kept_append_cluster(om_state* st, om_kept_layout* kept, int box_width) {
  const om_line& line = st->line;
  om_render_layout& layout = kept->layout;
  const size_t n = kept->len;
  const auto* u = reinterpret_cast<const unsigned char*>(line.buf);
  const size_t added = line.len - n;
  const int indent = om_layout_indent(box_width, kept->prompt_width);
  const int room = om_layout_room(box_width, indent);
  // A cluster onto the word at the end after one other than ASCII, or one other than ASCII
  // itself: it begins a cluster of its own (the one before it measures as it did, L2), is
  // drawn as its own bytes, and none of its bytes ends a word, so that the walk would only
  // place it.
  // After printable ASCII the cluster before is that byte as far as the new one can tell: it
  // extends it exactly when it would extend one that began earlier.
  const om_layout_cluster before =
      om_kept_graphic(u[n - 1]) ? om_layout_cluster{n - 1, 1, 1, true} : kept->last_cluster;
  // One whole code point, or ASCII: no byte before it continues into it, so the code points
  // before it decode as they did.
  if (before.at == SIZE_MAX || before.at + before.n != n || u[n - 1] == ' ' ||
      kept->separators.is[u[n - 1]] || om_kept_whole_code_point(*kept, line, n) == 0) {
    return 0;
  }
  int cw = 0;
  if (om_cluster_len_width(line.buf, line.len, n, &cw) != added) return 0;
  // The new code point joins the cluster before only as a mark, a selector or a joiner; after a
  // joiner, whatever it is (L5); or as a regional indicator after a lone one. Otherwise the
  // cluster before measures as it did, bytes and width (L2).
  const bool after_joiner =
      n - before.at >= 4 && u[n - 3] == 0xe2 && u[n - 2] == 0x80 && u[n - 1] == 0x8d;  // U+200D
  const bool regional =
      before.n == 4 && u[before.at] == 0xf0 && u[before.at + 1] == 0x9f && u[before.at + 2] == 0x87;
  if (after_joiner || regional || om_cluster_extends(line.buf, line.len, n)) {
    int was = 0;
    const size_t joined = om_cluster_len_width(line.buf, line.len, before.at, &was);
    if (joined == before.n + added) {
      // Joined to printable ASCII, that byte must begin its cluster: an ASCII byte before it, or
      // none, says so.
      if (before.at == n - 1 && n >= 2 && u[n - 2] >= 0x80 && kept->last_cluster.at != n - 1) {
        return 0;
      }
      return om_kept_append_joined(st, kept, box_width, before, was);
    }
    if (joined != before.n || was != before.cw) return 0;
  }
  if (!kept->end_word.holds(cw, room, box_width)) {
    return om_kept_move_word(st, kept, box_width, cw, om_layout_cluster{n, added, cw, true});
  }
  om_layout_text text;
  text.cap = kept->last_cap;
  text.hint = om_layout_row_hint(indent, box_width);
  const int first_changed = layout.count - 1;
  int col = layout.cursor_col;
  // The wrap rule, unless the row for the cursor at the edge is the wrap's row already.
  if (!kept->extra_row && (col >= box_width || (cw >= 1 && col + cw > box_width))) {
    if (om_kept_open_row(&layout, &text, n, indent) != 0) return -1;
    col = indent;
  }
  om_render_row& row = layout.rows[layout.count - 1];
  if (text.append(&row, line.buf + n, added) != 0) return -1;
  row.width += cw;
  row.end = line.len;
  col += cw;
  kept->end_word.width += cw;
  return om_kept_appended(st, kept, &text, col, box_width, indent,
                          om_layout_cluster{n, added, cw, true}, first_changed);
}

// Whether a space typed at n leaves the cluster before it as it was: after printable ASCII or a
// space, always; after a cluster other than ASCII, unless the cluster ends in a joiner, which
// glues the space to it (L5). No other code point extends a cluster over a space, and the width
// of the cluster before is its own (L2).
bool om_kept_space_follows(const om_kept_layout& kept, const om_line& line, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(line.buf);
  const unsigned char c = u[n - 1];
  if (c == ' ' || om_kept_graphic(c)) return true;
  if (c < 0x80 || kept.separators.is[c]) return false;
  return !(n >= 3 && u[n - 3] == 0xe2 && u[n - 2] == 0x80 && c == 0x8d);  // U+200D
}

// Printable ASCII onto a word, a space after a word or a space, or a word of printable ASCII
// begun after one space, as om_kept_append.
[[gnu::noinline]] int om_kept_append_ascii(om_state* st, om_kept_layout* kept, int box_width) {
  const om_line& line = st->line;
  om_render_layout& layout = kept->layout;
  const size_t n = kept->len;
  const auto* u = reinterpret_cast<const unsigned char*>(line.buf);
  const size_t added = line.len - n;
  const int indent = om_layout_indent(box_width, kept->prompt_width);
  const int room = om_layout_room(box_width, indent);
  om_layout_end_word end_word;  // the tests once the bytes are there, unless onto the same word
  bool same_word = false;
  om_layout_mark space{};
  bool space_marked = false;
  if (u[n] == ' ') {
    // A space after a word ends it where it ended: its width and tests stay. The walk marks
    // the first space of a run where it weighs the word after it; a later one of the run is
    // only placed.
    if (added != 1 || !om_kept_space_follows(*kept, line, n)) return 0;
    end_word.tests = 0;
    // On the cursor's row, the space was weighed at the end of the full row before it.
    const int row = kept->extra_row ? layout.count - 2 : layout.count - 1;
    const om_render_row& at = layout.rows[row];
    const int col = kept->extra_row ? at.width : layout.cursor_col;
    if (u[n - 1] != ' ' && col > indent) {
      space = om_layout_mark{n, row, col, at.text_len};
      space_marked = true;
    }
  } else {
    for (size_t k = n; k < line.len; ++k) {
      if (!om_kept_graphic(u[k])) return 0;
    }
    if (om_kept_graphic(u[n - 1])) {
      if (!kept->end_word.holds(static_cast<long long>(added), room, box_width)) {
        return om_kept_move_word(st, kept, box_width, static_cast<int>(added),
                                 om_layout_cluster{line.len - 1, 1, 1, true});
      }
      same_word = true;
    } else {
      // A word begun after one space, on the last row after its start, the cursor after it: the
      // test at the space, taken when it stood past the indent, and the one at the word's first
      // byte, taken when the cursor stands past it, both weigh the word from the cursor's column.
      // Taken now as the walk would; neither may move the word. A space the wrap moved to a row of
      // its own was weighed where the row before ended.
      if (u[n - 1] != ' ' || n < 2 || !om_kept_graphic(u[n - 2])) return 0;
      const auto ww = static_cast<long long>(added);
      const om_layout_cluster placed{line.len - 1, 1, 1, true};
      if (kept->extra_row || layout.rows[layout.count - 1].start == n - 1) {
        return om_kept_break_run(st, kept, box_width, n - 1, ww, placed);
      }
      end_word.tests = 0;
      end_word.width = ww;
      if (layout.cursor_col > indent) {
        if (ww <= room && layout.cursor_col + ww > box_width) {
          return om_kept_break_run(st, kept, box_width, n - 1, ww, placed);
        }
        end_word.add(layout.cursor_col, ww);
      }
    }
  }

  om_layout_text text;
  text.cap = kept->last_cap;
  if (text.cap == 0 || kept->extra_row ||
      layout.cursor_col + static_cast<int>(added) >= box_width) {
    text.hint = om_layout_row_hint(indent, box_width);  // only a row's first text needs it
  }
  const int first_changed = layout.count - 1;
  int col = layout.cursor_col;  // at the end: the last row's
  for (size_t k = n; k < line.len; ++k) {
    if (col >= box_width) {  // the wrap: a row of its own from the indent
      if (om_kept_open_row(&layout, &text, k, indent) != 0) return -1;
      col = indent;
    }
    om_render_row& row = layout.rows[layout.count - 1];
    if (text.append(&row, line.buf + k, 1) != 0) return -1;
    row.width += 1;
    row.end = k + 1;
    col += 1;
  }
  if (space_marked) om_layout_add_mark(kept->marks, OM_KEPT_MARKS, &kept->marks_len, space);
  if (same_word) {
    kept->end_word.width += static_cast<long long>(added);
  } else {
    kept->end_word = end_word;
  }
  return om_kept_appended(st, kept, &text, col, box_width, indent,
                          om_layout_cluster{line.len - 1, 1, 1, true}, first_changed);
}

// Bytes typed at the end of the line, the cursor there before and after, as the walk would place
// them: the one case of a key at the end that needs no walk at all, because no decision before
// the end reads past it (L2) but the word tests on the word that ends the line, whose answers
// are known (om_layout_end_word). A cluster onto a word, joined to its last one or of its own; a
// space after a word or a space; a word of one cluster begun after a run of spaces. The bytes go
// onto the last row, rows begin at the wrap as the walk begins them, and the rows before stay
// as they were, at the same index; a test whose answer changes moves the word to a row of its
// own, as the walk from the mark of the space before it would. 1 when done, 0 when the walk must
// do it, -1 when memory runs out.
[[nodiscard]] int om_kept_append(om_state* st, om_kept_layout* kept, const om_kept_change& change,
                                 int box_width) {
  const om_line& line = st->line;
  om_render_layout& layout = kept->layout;
  const size_t n = kept->len;
  if (change.changed_at != n || line.len <= n || n == 0 || kept->cursor != n ||
      line.cursor != line.len || layout.count < 1) {
    return 0;
  }
  const auto* u = reinterpret_cast<const unsigned char*>(line.buf);
  const size_t added = line.len - n;
  om_render_row& last = layout.rows[layout.count - 1];
  // Most keys: one more letter of the word, on a row with room after it and in its text.
  if (added == 1 && om_kept_graphic(u[n]) && om_kept_graphic(u[n - 1]) && !kept->extra_row &&
      layout.cursor_col + 1 < box_width && last.text && last.text_len + 2 <= kept->last_cap) {
    const int room = om_layout_room(box_width, om_layout_indent(box_width, kept->prompt_width));
    if (kept->end_word.holds(1, room, box_width)) {
      last.text[last.text_len++] = line.buf[n];
      last.text[last.text_len] = '\0';
      last.width += 1;
      last.end = n + 1;
      layout.cursor_col += 1;
      kept->end_word.width += 1;
      om_render_store_kept(st, layout.count - 1, INT_MAX);
      return 1;
    }
  }
  if (u[n - 1] == ' ' && n >= 2 &&
      (u[n] >= 0x80 || (om_kept_graphic(u[n]) && !om_kept_graphic(u[n - 2])))) {
    return om_kept_append_after_space(st, kept, box_width);
  }
  if (u[n] >= 0x80 || (om_kept_graphic(u[n]) && u[n - 1] >= 0x80)) {
    return om_kept_append_cluster(st, kept, box_width);
  }
  return om_kept_append_ascii(st, kept, box_width);
}

om_kept_layout* om_kept_of(om_state* st) {
  if (!st->store.kept) {
    st->store.kept = static_cast<om_kept_layout*>(calloc(1, sizeof(om_kept_layout)));
    if (!st->store.kept) return nullptr;
    st->store.kept->box_width = -1;
  }
  return st->store.kept;
}

}  // namespace

const om_render_layout* om_render_kept_layout(om_state* st, const char* prompt) {
  if (!st) return nullptr;
  return om_render_kept_layout_at(st, prompt, om_render_box_width(st));
}

const om_render_layout* om_render_kept_layout_at(om_state* st, const char* prompt, int box_width) {
  if (!st) return nullptr;
  om_kept_layout* kept = om_kept_of(st);
  if (!kept) return nullptr;
  // What the line records of its changes is taken whatever follows: it tells what changed since
  // the kept line, which the frame lays out or the kept layout is dropped.
  const om_line_change recorded = om_buf_take_change(&st->line);
  om_kept_frame frame = om_kept_frame_now(prompt, box_width);
  if (!om_kept_same_frame(*kept, frame)) return om_kept_lay_out_afresh(st, kept, frame, prompt);

  const om_kept_change change = om_kept_find_change(*kept, st->line, recorded);
  const bool locale_free =
      kept->locale_free &&
      (change.same_bytes ||
       om_kept_locale_free(st->line.buf, change.changed_at, st->line.len - change.kept_tail));
  if (!locale_free) {
    om_kept_ask_locale(&frame);
    if (!om_kept_same_locale(*kept, frame)) return om_kept_lay_out_afresh(st, kept, frame, prompt);
  }
  if (change.same_bytes && kept->cursor == st->line.cursor) return &kept->layout;
  if (const int appended = om_kept_append(st, kept, change, box_width); appended != 0) {
    if (appended < 0) {
      om_kept_drop(st, kept);
      return nullptr;
    }
    om_kept_keep_line(kept, st->line);
    kept->locale_free = locale_free;
    return &kept->layout;
  }
  const om_layout_input in =
      om_kept_input(*kept, st->line, box_width, kept->prompt_width, kept->prompt_as_is);
  const int room = om_layout_room(box_width, om_layout_indent(box_width, in.prompt_width));
  const om_kept_restart restart = om_kept_choose_restart(*kept, st->line, change, room, box_width);
  om_render_known_rows unchanged;
  if (om_kept_walk(kept, in, prompt, st->line, change, restart, &unchanged) != 0) {
    om_kept_drop(st, kept);
    return nullptr;
  }
  om_kept_keep_line(kept, st->line);
  kept->locale_free = locale_free;
  om_render_store_kept(st, unchanged.before, unchanged.from);
  return &kept->layout;
}

const om_render_layout* om_render_kept_current(const om_state* st) {
  const om_kept_layout* kept = st->store.kept;
  if (!kept || kept->box_width < 0 || !om_buf_unchanged(&st->line) || kept->len != st->line.len ||
      kept->cursor != st->line.cursor) {
    return nullptr;
  }
  return &kept->layout;
}

void om_render_kept_free(om_state* st) {
  om_kept_layout* kept = st->store.kept;
  if (!kept) return;
  om_layout_free(&kept->layout);
  free(kept->prompt);
  free(kept->aside);
  free(kept->ctype);
  free(kept);
  st->store.kept = nullptr;
  om_render_store_forget(st);
}

// The line buffer, grapheme clusters and widths, word motion and cursor placement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory.h"
#include "state.h"

// The line. Positions are byte offsets; only om_buf_set, om_buf_type, om_buf_clear and
// om_buf_move move the cursor. The fallible ones store their message in last.
[[nodiscard]] int32_t om_buf_reserve(om_line* line, om_outcome* last,
                                     size_t need);  // need counts the NUL
[[nodiscard]] int32_t om_buf_set(om_line* line, om_outcome* last,
                                 const char* text);  // cursor at the end
void om_buf_clear(om_line* line);  // cannot fail once the line has room for its NUL
[[nodiscard]] int32_t om_buf_insert(om_line* line, om_outcome* last, size_t pos, const char* bytes,
                                    size_t count);
// Inserts at the cursor and moves the cursor past the bytes, as typing does. Inline: a paste
// calls it for every character.
[[nodiscard]] inline int32_t om_buf_type(om_line* line, om_outcome* last, const char* bytes,
                                         size_t count) {
  size_t at = line->cursor < line->len ? line->cursor : line->len;
  if (om_buf_insert(line, last, at, bytes, count) != OM_OK) return OM_ERR_FAILED;
  line->cursor = at + count;
  return OM_OK;
}
void om_buf_delete(om_line* line, size_t pos, size_t count);
void om_buf_move(om_line* line, size_t pos);  // clamped to the text
void om_buf_free(om_line* line);
// What changed in the line since the last call, which begins the next record: bytes before from
// are as they were, and so are the last tail bytes, at their new places. Both SIZE_MAX when the
// text did not change; only the text is recorded, never the cursor.
struct om_line_change {
  size_t from;
  size_t tail;
};
inline om_line_change om_buf_take_change(om_line* line) {
  const om_line_change change{line->changed_from, line->changed_tail};
  line->changed_from = SIZE_MAX;
  line->changed_tail = SIZE_MAX;
  return change;
}
inline bool om_buf_unchanged(const om_line* line) {
  return line->changed_from == SIZE_MAX;
}
int32_t om_buf_insert_slot(om_editor* editor, const char* text);      // om_insert
int32_t om_buf_set_buffer_slot(om_editor* editor, const char* text);  // om_set_buffer

// Grapheme clusters. The cluster at pos never reaches past len; its length is at least 1 when
// pos < len. Width is 0, 1 or 2.
size_t om_cluster_len_width(const char* text, size_t len, size_t pos, int* width_out);
size_t om_cluster_prev_len(const char* text, size_t end);
// Whether the code point at pos < len goes on a cluster that reaches pos: a mark, a selector or a
// joiner. Only a joiner before it glues any other.
bool om_cluster_extends(const char* text, size_t len, size_t pos);

// Controls are never sent raw: the control code point at text (left > 0 bytes from there) has an
// inert form of 2 or 4 bytes, written to form: ^@ to ^_ for C0 (tab and newline too), ^? for DEL,
// <80> to <9F> for C1 as UTF-8. Returns the control's length, 1 or 2, or 0 for any other byte.
size_t om_text_inert_form(const char* text, size_t left, char form[4], size_t* form_len);

// Word motion over bytes; whitespace is the six ASCII whitespace bytes.
size_t om_word_backward(const char* text, size_t pos);
size_t om_word_forward(const char* text, size_t len, size_t pos);

int32_t om_buf_set_cursor_slot(om_editor* editor, size_t pos);  // om_set_cursor

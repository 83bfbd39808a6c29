// The growable line buffer: every change of the line's text and cursor goes through these.
#include <stdlib.h>
#include <string.h>

#include "text/text.h"

namespace {

// The bytes from pos on changed, and the last tail of them are the ones that ended the line
// before, moved.
void om_buf_changed(om_line* line, size_t pos, size_t tail) {
  if (pos < line->changed_from) line->changed_from = pos;
  if (tail < line->changed_tail) line->changed_tail = tail;
}

}  // namespace

// Checks need, which already counts the NUL, against max_len + 1, then grows through
// om_memory_grow. The fields change only once realloc has succeeded, so on failure the line keeps
// its old buffer, text and cursor.
int32_t om_buf_reserve(om_line* line, om_outcome* last, size_t need) {
  if (need > line->max_len + 1) {
    om_store_error(last, "line exceeds configured maximum length");
    return OM_ERR_FAILED;
  }
  if (need <= line->cap) return OM_OK;
  size_t size = om_memory_grow(line->cap, need, 256);
  if (size == 0) {
    om_store_error(last, "line buffer is too large");
    return OM_ERR_FAILED;
  }
  auto* grown = static_cast<char*>(realloc(line->buf, size));
  if (!grown) {
    om_store_error(last, "out of memory while growing line buffer");
    return OM_ERR_FAILED;
  }
  line->buf = grown;
  line->cap = size;
  return OM_OK;
}

int32_t om_buf_set(om_line* line, om_outcome* last, const char* text) {
  size_t n = text ? strlen(text) : 0;
  if (om_buf_reserve(line, last, n + 1) != OM_OK) return OM_ERR_FAILED;
  // What the old text and the new one share at either end did not change; text may be the
  // buffer itself, so it is compared before it moves.
  const size_t shorter = n < line->len ? n : line->len;
  size_t same = 0;
  while (same < shorter && line->buf[same] == text[same]) ++same;
  size_t tail = 0;
  while (tail < shorter - same && line->buf[line->len - 1 - tail] == text[n - 1 - tail]) ++tail;
  if (same < line->len || n != line->len) om_buf_changed(line, same, tail);
  if (n) memmove(line->buf, text, n);
  line->buf[n] = '\0';
  line->len = n;
  line->cursor = n;
  return OM_OK;
}

void om_buf_clear(om_line* line) {
  om_buf_changed(line, 0, 0);
  line->len = 0;
  line->cursor = 0;
  if (line->buf) line->buf[0] = '\0';
}

int32_t om_buf_insert(om_line* line, om_outcome* last, size_t pos, const char* bytes,
                      size_t count) {
  if (!bytes) return OM_ERR_FAILED;
  if (count == 0) return OM_OK;
  size_t at = pos < line->len ? pos : line->len;
  // Guard the sum itself: a count near the size limit must not wrap around the check.
  if (count > line->max_len || line->len + count > line->max_len) {
    om_store_error(last, "line exceeds configured maximum length");
    return OM_ERR_FAILED;
  }
  if (line->len + count + 1 > line->cap &&
      om_buf_reserve(line, last, line->len + count + 1) != OM_OK) {
    return OM_ERR_FAILED;
  }
  om_buf_changed(line, at, line->len - at);
  if (at < line->len) memmove(line->buf + at + count, line->buf + at, line->len - at);
  if (count == 1) {
    line->buf[at] = bytes[0];  // a typed key, most of what comes here
  } else {
    memcpy(line->buf + at, bytes, count);
  }
  line->len += count;
  line->buf[line->len] = '\0';
  return OM_OK;
}

void om_buf_delete(om_line* line, size_t pos, size_t count) {
  if (count == 0 || pos >= line->len) return;
  size_t n = count > line->len - pos ? line->len - pos : count;
  om_buf_changed(line, pos, line->len - pos - n);
  memmove(line->buf + pos, line->buf + pos + n, line->len - pos - n);
  line->len -= n;
  line->buf[line->len] = '\0';
}

void om_buf_move(om_line* line, size_t pos) {
  line->cursor = pos < line->len ? pos : line->len;
}

void om_buf_free(om_line* line) {
  free(line->buf);
  // The limit outlives the buffer; with cap back at 0, a later reserve allocates afresh.
  size_t max_len = line->max_len;
  *line = om_line{};
  line->max_len = max_len;
}

int32_t om_buf_insert_slot(om_editor* editor, const char* text) {
  om_state* st = om_state_of(editor);
  if (!st || !text) return OM_ERR_INVALID;
  size_t n = strlen(text);
  if (n == 0) return OM_OK;
  return om_buf_type(&st->line, &st->last, text, n) == OM_OK ? OM_OK : OM_ERR_FAILED;
}

// Unlike the insert above, an empty text is not a no-op here: it empties the line.
int32_t om_buf_set_buffer_slot(om_editor* editor, const char* text) {
  om_state* st = om_state_of(editor);
  if (!st || !text) return OM_ERR_INVALID;
  return om_buf_set(&st->line, &st->last, text) == OM_OK ? OM_OK : OM_ERR_FAILED;
}

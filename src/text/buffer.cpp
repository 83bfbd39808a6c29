// The growable line buffer: every change of the text goes through these primitives.
#include <stdlib.h>
#include <string.h>

#include "text/text.h"

int32_t om_buf_reserve(om_editor* editor, size_t need) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_FAILED;
  if (need > st->line.max_len + 1) {
    om_store_error(st, "line exceeds configured maximum length");
    return OM_ERR_FAILED;
  }
  if (need <= st->line.cap) return OM_OK;
  size_t size = st->line.cap == 0 ? 256 : st->line.cap;
  while (size < need) {
    if (size & (size_t{1} << 63)) {
      om_store_error(st, "line buffer is too large");
      return OM_ERR_FAILED;
    }
    size *= 2;
  }
  auto* grown = static_cast<char*>(realloc(st->line.buf, size));
  if (!grown) {
    om_store_error(st, "out of memory while growing line buffer");
    return OM_ERR_FAILED;
  }
  st->line.buf = grown;
  st->line.cap = size;
  return OM_OK;
}

int32_t om_buf_set(om_editor* editor, const char* text) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_FAILED;
  size_t n = text ? strlen(text) : 0;
  if (om_buf_reserve(editor, n + 1) != OM_OK) return OM_ERR_FAILED;
  if (n) memmove(st->line.buf, text, n);  // the text may be our own buffer
  st->line.buf[n] = '\0';
  st->line.len = n;
  st->line.cursor = n;
  return OM_OK;
}

int32_t om_buf_insert(om_editor* editor, size_t pos, const char* bytes, size_t count) {
  om_state* st = om_state_of(editor);
  if (!st || !bytes) return OM_ERR_FAILED;
  if (count == 0) return OM_OK;
  size_t at = pos < st->line.len ? pos : st->line.len;
  // Guard the sum itself: a count near the size limit must not wrap around the check.
  if (count > st->line.max_len || st->line.len + count > st->line.max_len) {
    om_store_error(st, "line exceeds configured maximum length");
    return OM_ERR_FAILED;
  }
  if (om_buf_reserve(editor, st->line.len + count + 1) != OM_OK) return OM_ERR_FAILED;
  memmove(st->line.buf + at + count, st->line.buf + at, st->line.len - at);
  memcpy(st->line.buf + at, bytes, count);
  st->line.len += count;
  st->line.buf[st->line.len] = '\0';
  return OM_OK;
}

void om_buf_delete(om_editor* editor, size_t pos, size_t count) {
  om_state* st = om_state_of(editor);
  if (!st || count == 0 || pos >= st->line.len) return;
  size_t n = count > st->line.len - pos ? st->line.len - pos : count;
  memmove(st->line.buf + pos, st->line.buf + pos + n, st->line.len - pos - n);
  st->line.len -= n;
  st->line.buf[st->line.len] = '\0';
}

int32_t om_buf_insert_slot(om_editor* editor, const char* text) {
  om_state* st = om_state_of(editor);
  if (!st || !text) return OM_ERR_INVALID;
  size_t n = strlen(text);
  if (n == 0) return OM_OK;
  if (om_buf_insert(editor, st->line.cursor, text, n) != OM_OK) return OM_ERR_FAILED;
  st->line.cursor = (st->line.cursor < st->line.len - n ? st->line.cursor : st->line.len - n) + n;
  return OM_OK;
}

int32_t om_buf_set_buffer_slot(om_editor* editor, const char* text) {
  if (!om_state_of(editor) || !text) return OM_ERR_INVALID;
  return om_buf_set(editor, text) == OM_OK ? OM_OK : OM_ERR_FAILED;
}

// The growable line buffer: every change of the text goes through these primitives.
#include <stdlib.h>
#include <string.h>

#include "text/text.h"

int32_t om_buf_reserve(om_editor* editor, size_t need) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_FAILED;
  if (need > st->max_line_len + 1) {
    om_store_error(st, "line exceeds configured maximum length");
    return OM_ERR_FAILED;
  }
  if (need <= st->cap) return OM_OK;
  size_t size = st->cap == 0 ? 256 : st->cap;
  while (size < need) {
    if (size & (size_t{1} << 63)) {
      om_store_error(st, "line buffer is too large");
      return OM_ERR_FAILED;
    }
    size *= 2;
  }
  auto* grown = static_cast<char*>(realloc(st->buf, size));
  if (!grown) {
    om_store_error(st, "out of memory while growing line buffer");
    return OM_ERR_FAILED;
  }
  st->buf = grown;
  st->cap = size;
  return OM_OK;
}

int32_t om_buf_set(om_editor* editor, const char* text) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_FAILED;
  size_t n = text ? strlen(text) : 0;
  if (om_buf_reserve(editor, n + 1) != OM_OK) return OM_ERR_FAILED;
  if (n) memmove(st->buf, text, n);  // the text may be our own buffer
  st->buf[n] = '\0';
  st->len = n;
  st->cursor = n;
  return OM_OK;
}

int32_t om_buf_insert(om_editor* editor, size_t pos, const char* bytes, size_t count) {
  om_state* st = om_state_of(editor);
  if (!st || !bytes) return OM_ERR_FAILED;
  if (count == 0) return OM_OK;
  size_t at = pos < st->len ? pos : st->len;
  // Guard the sum itself: a count near the size limit must not wrap around the check.
  if (count > st->max_line_len || st->len + count > st->max_line_len) {
    om_store_error(st, "line exceeds configured maximum length");
    return OM_ERR_FAILED;
  }
  if (om_buf_reserve(editor, st->len + count + 1) != OM_OK) return OM_ERR_FAILED;
  memmove(st->buf + at + count, st->buf + at, st->len - at);
  memcpy(st->buf + at, bytes, count);
  st->len += count;
  st->buf[st->len] = '\0';
  return OM_OK;
}

void om_buf_delete(om_editor* editor, size_t pos, size_t count) {
  om_state* st = om_state_of(editor);
  if (!st || count == 0 || pos >= st->len) return;
  size_t n = count > st->len - pos ? st->len - pos : count;
  memmove(st->buf + pos, st->buf + pos + n, st->len - pos - n);
  st->len -= n;
  st->buf[st->len] = '\0';
}

char* om_strdup(const char* text) {
  if (!text) text = "";
  size_t n = strlen(text);
  auto* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, n + 1);
  return copy;
}

int32_t om_buf_insert_cstr(om_editor* editor, const char* text) {
  om_state* st = om_state_of(editor);
  if (!st || !text) return OM_ERR_INVALID;
  size_t n = strlen(text);
  if (n == 0) return OM_OK;
  if (om_buf_insert(editor, st->cursor, text, n) != OM_OK) return OM_ERR_FAILED;
  st->cursor = (st->cursor < st->len - n ? st->cursor : st->len - n) + n;
  return OM_OK;
}

int32_t om_buf_set_public(om_editor* editor, const char* text) {
  if (!om_state_of(editor) || !text) return OM_ERR_INVALID;
  return om_buf_set(editor, text) == OM_OK ? OM_OK : OM_ERR_FAILED;
}

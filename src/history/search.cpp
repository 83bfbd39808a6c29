// Reverse incremental search: the pattern, the shown match and the prompt that reports both.
#include <stdlib.h>
#include <string.h>

#include "history/history.h"
#include "text/text.h"

namespace {

constexpr size_t OM_SEARCH_PATTERN_START = 32;

void om_search_release(om_history_search* record) {
  free(record->saved_line);
  free(record->pattern);
  free(record->search_prompt);
  om_history_search_reset(record);
}

bool om_search_matches(const om_state* st, const om_history_search* record, int32_t j) {
  const char* entry = st->history.entries[j];
  if (!entry || !record->pattern) return false;
  if (record->pattern_len == 0) return true;
  // Bytes, not characters: the pattern may straddle a newline or split a cluster.
  return memmem(entry, strlen(entry), record->pattern, record->pattern_len) != nullptr;
}

int32_t om_search_find(const om_state* st, const om_history_search* record, int32_t again) {
  int32_t n = st->history.len;
  if (n <= 0) return -1;
  if (again && record->match_found && record->match_index >= 0) {
    int32_t cur = record->match_index;
    for (int32_t j = (cur < n ? cur : n) - 1; j >= 0; --j) {
      if (om_search_matches(st, record, j)) return j;
    }
    for (int32_t j = n - 1; j > cur; --j) {
      if (om_search_matches(st, record, j)) return j;
    }
    // The list may have shrunk under the match since the last step; then it is gone.
    if (cur < n && om_search_matches(st, record, cur)) return cur;
    return -1;
  }
  for (int32_t j = n - 1; j >= 0; --j) {
    if (om_search_matches(st, record, j)) return j;
  }
  return -1;
}

// Puts text into the line with the cursor at its end; the line is untouched when it does not fit.
[[nodiscard]] int32_t om_search_show(om_editor* editor, const char* text) {
  om_state* st = om_state_of(editor);
  size_t n = strlen(text);
  if (om_buf_reserve(editor, n + 1) != OM_OK) return OM_ERR_FAILED;
  memcpy(st->line.buf, text, n + 1);
  st->line.len = n;
  st->line.cursor = n;
  return OM_OK;
}

// The search prompt is drawn as a prompt, raw, but the pattern in it comes from the keyboard: a
// C1 control typed or pasted as UTF-8 (U+009B is CSI on many terminals) is shown as "<9B>", and
// C0 bytes and DEL in caret form, as the line itself draws them. Returns the bytes written (or
// needed, when out is null).
size_t om_search_inert_copy(const char* pattern, size_t len, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < len;) {
    char form[4];
    size_t form_len = 0;
    const size_t control = om_text_inert_form(pattern + i, len - i, form, &form_len);
    if (control == 0) {
      if (out) out[n] = pattern[i];
      ++n;
      ++i;
      continue;
    }
    if (out) memcpy(out + n, form, form_len);
    n += form_len;
    i += control;
  }
  return n;
}

}  // namespace

void om_history_search_reset(om_history_search* record) {
  *record = om_history_search{};
  record->match_index = -1;
}

int32_t om_history_search_start(om_editor* editor, om_history_search* record) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_FAILED;
  if (record->searching) return om_history_search_refresh(editor, record, record->match_found);
  om_search_release(record);
  record->saved_line = om_memory_strdup(st->line.buf ? st->line.buf : "");
  if (!record->saved_line) return OM_ERR_FAILED;
  record->pattern = static_cast<char*>(malloc(OM_SEARCH_PATTERN_START));
  if (!record->pattern) return OM_ERR_FAILED;  // saved_line goes with the next release
  record->pattern_cap = OM_SEARCH_PATTERN_START;
  record->pattern[0] = '\0';
  record->pattern_len = 0;
  record->match_index = -1;
  record->searching = 1;
  return om_history_search_refresh(editor, record, record->match_found);
}

int32_t om_history_search_append(om_history_search* record, const char* bytes, size_t count) {
  // The sum itself must not wrap, or a huge count would pass the capacity check.
  if (count > SIZE_MAX - 1 - record->pattern_len) return OM_ERR_FAILED;
  size_t need = record->pattern_len + count + 1;
  if (need > record->pattern_cap) {
    size_t size = record->pattern_cap == 0 ? OM_SEARCH_PATTERN_START : record->pattern_cap;
    while (size < need) {
      if (size & (size_t{1} << 63)) return OM_ERR_FAILED;
      size *= 2;
    }
    auto* grown = static_cast<char*>(realloc(record->pattern, size));
    if (!grown) return OM_ERR_FAILED;
    record->pattern = grown;
    record->pattern_cap = size;
  }
  if (count) memcpy(record->pattern + record->pattern_len, bytes, count);
  record->pattern_len += count;
  record->pattern[record->pattern_len] = '\0';
  return OM_OK;
}

void om_history_search_backspace(om_history_search* record) {
  size_t len = record->pattern_len;
  if (len == 0 || !record->pattern) return;
  const char* p = record->pattern;
  size_t off = 0;
  for (;;) {
    size_t n = om_utf8_cluster_len_width(p, len, off, nullptr);
    if (n == 0 || n > len - off) break;
    if (off + n == len) {
      record->pattern_len = off;
      record->pattern[off] = '\0';
      return;
    }
    off += n;
  }
  // Only a cluster walk that went astray gets here: drop one code point by its bytes.
  unsigned char removed;
  do {
    removed = static_cast<unsigned char>(p[--len]);
  } while ((removed & 0xC0) == 0x80 && len > 0);
  record->pattern_len = len;
  record->pattern[len] = '\0';
}

int32_t om_history_search_refresh(om_editor* editor, om_history_search* record, int32_t again) {
  om_state* st = om_state_of(editor);
  if (!st || !record->searching) return OM_ERR_FAILED;
  int32_t j = om_search_find(st, record, again);
  record->match_index = j;
  record->match_found = j >= 0 ? 1 : 0;
  const char* text;
  if (j >= 0) {
    text = st->history.entries[j];
  } else {
    text = record->saved_line ? record->saved_line : "";
  }
  if (om_search_show(editor, text) != OM_OK) return OM_ERR_FAILED;
  const char* prefix = record->match_found ? "(r-search)`" : "(failed)`";
  size_t prefix_len = strlen(prefix);
  size_t shown = om_search_inert_copy(record->pattern, record->pattern_len, nullptr);
  auto* prompt = static_cast<char*>(malloc(prefix_len + shown + 4));
  if (!prompt) return OM_ERR_FAILED;  // the line is replaced; the old prompt stays
  memcpy(prompt, prefix, prefix_len);
  (void)om_search_inert_copy(record->pattern, record->pattern_len, prompt + prefix_len);
  memcpy(prompt + prefix_len + shown, "': ", 4);
  free(record->search_prompt);
  record->search_prompt = prompt;
  return OM_OK;
}

void om_history_search_accept(om_history_search* record) {
  om_search_release(record);
}

int32_t om_history_search_cancel(om_editor* editor, om_history_search* record) {
  int32_t result = OM_OK;
  if (record->searching) {
    const char* text = record->saved_line ? record->saved_line : "";
    if (!om_state_of(editor) || om_search_show(editor, text) != OM_OK) result = OM_ERR_FAILED;
  }
  om_search_release(record);
  return result;
}

void om_history_search_cleanup(om_history_search* record) {
  om_search_release(record);
}

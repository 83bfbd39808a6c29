// Reverse incremental search: the pattern, the shown match and the prompt that reports both.
#include <stdlib.h>
#include <string.h>

#include "history/history.h"
#include "text/text.h"

namespace {

constexpr size_t OM_SEARCH_PATTERN_START = 32;

bool om_search_matches(const om_history_list* list, const om_history_search* record, int32_t j) {
  const char* entry = om_history_entry(list, j);
  if (!entry || !record->pattern) return false;
  if (record->pattern_len == 0) return true;
  // Bytes, not characters: the pattern may straddle a newline or split a cluster.
  return memmem(entry, strlen(entry), record->pattern, record->pattern_len) != nullptr;
}

// The newest match at or below from, or -1.
int32_t om_search_down(const om_history_list* list, const om_history_search* record, int32_t from) {
  for (int32_t j = from; j >= 0; --j) {
    if (om_search_matches(list, record, j)) return j;
  }
  return -1;
}

int32_t om_search_find(const om_history_list* list, om_history_search* record, bool again) {
  int32_t n = list->len;
  if (n <= 0) return -1;
  if (again && record->match_found && record->match_index >= 0) {
    int32_t cur = record->match_index;
    int32_t j = om_search_down(list, record, (cur < n ? cur : n) - 1);
    if (j >= 0) return j;
    for (j = n - 1; j > cur; --j) {
      if (om_search_matches(list, record, j)) return j;
    }
    // The list may have shrunk under the match since the last step; then it is gone.
    if (cur < n && om_search_matches(list, record, cur)) return cur;
    return -1;
  }
  // No entry above the bound matches a pattern this one extends, so none matches this one: a
  // longer pattern goes on down from there, and one that failed fails again without a scan.
  const bool bound_holds = record->bound_known && record->bound_changes == list->changes;
  int32_t j = om_search_down(list, record, bound_holds ? record->bound : n - 1);
  record->bound = j;
  record->bound_known = true;
  record->bound_changes = list->changes;
  return j;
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

void om_history_search_release(om_history_search* record) {
  free(record->saved_line);
  free(record->pattern);
  free(record->search_prompt);
  om_history_search_reset(record);
}

int32_t om_history_search_start(const om_history_list* list, om_line* line, om_outcome* last,
                                om_history_search* record) {
  if (record->searching)
    return om_history_search_refresh(list, line, last, record, record->match_found);
  om_history_search_release(record);
  record->saved_line = om_memory_strdup(line->buf);
  // Without the pattern buffer the search does not begin; saved_line goes with the next release.
  if (record->saved_line) record->pattern = static_cast<char*>(malloc(OM_SEARCH_PATTERN_START));
  if (!record->pattern) {
    om_store_error(last, "out of memory while starting reverse history search");
    return OM_ERR_NOMEM;
  }
  record->pattern_cap = OM_SEARCH_PATTERN_START;
  record->pattern[0] = '\0';
  record->pattern_len = 0;
  record->match_index = -1;
  record->searching = true;
  return om_history_search_refresh(list, line, last, record, record->match_found);
}

int32_t om_history_search_append(om_history_search* record, om_outcome* last, const char* bytes,
                                 size_t count) {
  // The sum itself must not wrap, or a huge count would pass the capacity check.
  size_t size = 0;
  if (count <= SIZE_MAX - 1 - record->pattern_len) {
    size_t need = record->pattern_len + count + 1;
    size = om_memory_grow(record->pattern_cap, need, OM_SEARCH_PATTERN_START);
  }
  if (size == 0) {
    om_store_error(last, "reverse history search pattern is too large");
    return OM_ERR_FAILED;
  }
  if (size != record->pattern_cap) {
    auto* grown = static_cast<char*>(realloc(record->pattern, size));
    if (!grown) {
      om_store_error(last, "out of memory while growing reverse history search pattern");
      return OM_ERR_NOMEM;
    }
    record->pattern = grown;
    record->pattern_cap = size;
  }
  if (count) memcpy(record->pattern + record->pattern_len, bytes, count);
  record->pattern_len += count;
  record->pattern[record->pattern_len] = '\0';
  return OM_OK;
}

void om_history_search_backspace(om_history_search* record) {
  if (record->pattern_len == 0 || !record->pattern) return;
  record->pattern_len -= om_cluster_prev_len(record->pattern, record->pattern_len);
  record->pattern[record->pattern_len] = '\0';
  record->bound_known = false;  // a shorter pattern may match newer entries
}

void om_history_search_clear_pattern(om_history_search* record) {
  record->pattern_len = 0;
  if (record->pattern) record->pattern[0] = '\0';
  record->bound_known = false;
}

int32_t om_history_search_refresh(const om_history_list* list, om_line* line, om_outcome* last,
                                  om_history_search* record, bool again) {
  if (!record->searching) {
    om_store_error(last, "no reverse history search in progress");
    return OM_ERR_FAILED;
  }
  int32_t j = om_search_find(list, record, again);
  record->match_index = j;
  record->match_found = j >= 0;
  const char* text = j >= 0 ? om_history_entry(list, j) : record->saved_line;
  // A match too long for the line leaves the line as it was.
  if (om_buf_set(line, last, text) != OM_OK) return OM_ERR_FAILED;
  const char* prefix = record->match_found ? "(r-search)`" : "(failed)`";
  size_t prefix_len = strlen(prefix);
  size_t shown = om_search_inert_copy(record->pattern, record->pattern_len, nullptr);
  auto* prompt = static_cast<char*>(malloc(prefix_len + shown + 4));
  if (!prompt) {
    // The line is replaced; the old prompt stays.
    om_store_error(last, "out of memory while drawing reverse history search prompt");
    return OM_ERR_NOMEM;
  }
  memcpy(prompt, prefix, prefix_len);
  (void)om_search_inert_copy(record->pattern, record->pattern_len, prompt + prefix_len);
  memcpy(prompt + prefix_len + shown, "': ", 4);
  free(record->search_prompt);
  record->search_prompt = prompt;
  return OM_OK;
}

int32_t om_history_search_cancel(om_line* line, om_outcome* last, om_history_search* record) {
  int32_t result = OM_OK;
  if (record->searching && om_buf_set(line, last, record->saved_line) != OM_OK)
    result = OM_ERR_FAILED;
  om_history_search_release(record);
  return result;
}

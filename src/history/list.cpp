// The history list: a fixed-capacity array of private copies, oldest first.
#include <stdlib.h>
#include <string.h>

#include "history/history.h"

// Stores lines as private heap copies in an array of max pointers, the oldest at 0 and the newest
// at len - 1. The array is made at the first add and replaced when the capacity changes, so
// entries is either null with len 0 or has room for exactly max. Adding, resizing and clearing
// leave the browsing index alone; om_history_nav clamps it when it next moves.
int32_t om_history_add_slot(om_editor* editor, const char* line) {
  om_state* st = om_state_of(editor);
  if (!st || !line) return OM_ERR_INVALID;
  // Switched off wins over every other check, even an overlong line.
  if (st->history.max == 0) return OM_OK;
  if (line[0] == '\0') return OM_OK;
  size_t n = strnlen(line, st->line.max_len + 1);
  if (n > st->line.max_len) {
    om_store_error(st, "history entry exceeds configured maximum length");
    return OM_ERR_INVALID;
  }
  if (!st->history.entries) {
    st->history.entries =
        static_cast<char**>(calloc(static_cast<size_t>(st->history.max), sizeof(char*)));
    if (!st->history.entries) {
      om_store_error(st, "out of memory while allocating history");
      return OM_ERR_NOMEM;
    }
  }
  // Only the newest entry is compared: a, a keeps one, while a, b, a keeps three.
  if (st->history.len >= 1 && strcmp(st->history.entries[st->history.len - 1], line) == 0)
    return OM_OK;
  // Copied before anything is evicted, so a failed allocation leaves the entries as they were.
  auto* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) {
    om_store_error(st, "out of memory while adding history entry");
    return OM_ERR_NOMEM;
  }
  memcpy(copy, line, n + 1);
  if (st->history.len == st->history.max) {
    free(st->history.entries[0]);
    memmove(st->history.entries, st->history.entries + 1,
            static_cast<size_t>(st->history.len - 1) * sizeof(char*));
    st->history.entries[st->history.len - 1] = copy;
  } else {
    st->history.entries[st->history.len++] = copy;
  }
  return OM_OK;
}

int32_t om_history_set_max_len_slot(om_editor* editor, int32_t max_len) {
  if (!editor) return OM_ERR_INVALID;
  om_state* st = om_state_of(editor);
  if (!st || max_len < 0) {
    if (st) om_store_error(st, "invalid history length");
    return OM_ERR_INVALID;
  }
  if (max_len == st->history.max) return OM_OK;
  if (max_len == 0) {
    om_history_clear(&st->history);
    st->history.max = 0;
    return OM_OK;
  }
  // The newest stay: going from 5 entries to a capacity of 3, dropped is 2 and entries 2 to 4 move
  // to 0 to 2.
  int32_t keep = st->history.len < max_len ? st->history.len : max_len;
  auto* grown = static_cast<char**>(calloc(static_cast<size_t>(max_len), sizeof(char*)));
  if (!grown) {
    om_store_error(st, "out of memory while resizing history");
    return OM_ERR_NOMEM;
  }
  int32_t dropped = st->history.len - keep;
  // The copies themselves change arrays, so only the dropped ones are freed.
  for (int32_t j = 0; j < keep; ++j) grown[j] = st->history.entries[dropped + j];
  for (int32_t i = 0; i < dropped; ++i) free(st->history.entries[i]);
  free(st->history.entries);
  st->history.entries = grown;
  st->history.len = keep;
  st->history.max = max_len;
  return OM_OK;
}

// Overwrites without freeing, so the list must own nothing yet.
void om_history_init(om_history_list* list, int32_t max) {
  *list = om_history_list{};
  list->max = max;
  list->index = -1;
}

// The null array makes the next add allocate one for the current max.
void om_history_clear(om_history_list* list) {
  for (int32_t i = 0; i < list->len; ++i) free(list->entries[i]);
  free(list->entries);
  list->entries = nullptr;
  list->len = 0;
}

void om_history_free(om_history_list* list) {
  om_history_clear(list);
  om_history_browse_end(list);
}

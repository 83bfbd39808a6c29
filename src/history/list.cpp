// The history list: a ring of private copies, oldest first, whose slots grow up to the capacity.
#include <stdlib.h>
#include <string.h>

#include "history/history.h"
#include "memory.h"

namespace {

constexpr int32_t OM_HISTORY_FIRST_SLOTS = 16;

int32_t om_history_slot(const om_history_list* list, int32_t i) {
  int32_t slot = list->first + i;
  return slot >= list->cap ? slot - list->cap : slot;
}

// Moves the newest keep entries, oldest first, into a new array of cap slots and frees the older
// ones; on failure the list is as it was.
bool om_history_rebuild(om_history_list* list, int32_t cap, int32_t keep) {
  auto* slots = static_cast<char**>(calloc(static_cast<size_t>(cap), sizeof(char*)));
  if (!slots) return false;
  const int32_t dropped = list->len - keep;
  for (int32_t i = 0; i < list->len; ++i) {
    char* entry = list->entries[om_history_slot(list, i)];
    if (i < dropped)
      free(entry);
    else
      slots[i - dropped] = entry;
  }
  free(list->entries);
  list->entries = slots;
  list->first = 0;
  list->len = keep;
  list->cap = cap;
  ++list->changes;
  return true;
}

// A full ring that has not turned yet (a ring turns only at the capacity) grows in place.
bool om_history_grow(om_history_list* list, int32_t cap) {
  if (list->first != 0 || !list->entries) return om_history_rebuild(list, cap, list->len);
  auto* slots =
      static_cast<char**>(realloc(list->entries, static_cast<size_t>(cap) * sizeof(char*)));
  if (!slots) return false;
  memset(slots + list->cap, 0, static_cast<size_t>(cap - list->cap) * sizeof(char*));
  list->entries = slots;
  list->cap = cap;
  return true;
}

}  // namespace

int32_t om_history_add_slot(om_editor* editor, const char* line) {
  om_state* st = om_state_of(editor);
  if (!st || !line) return OM_ERR_INVALID;
  om_history_list* list = &st->history;
  // Switched off wins over every other check, even an overlong line.
  if (list->max == 0) return OM_OK;
  if (line[0] == '\0') return OM_OK;
  size_t n = strnlen(line, st->line.max_len + 1);
  if (n > st->line.max_len) {
    om_store_error(st, "history entry exceeds configured maximum length");
    return OM_ERR_INVALID;
  }
  if (list->len >= 1 && strcmp(om_history_entry(list, list->len - 1), line) == 0) return OM_OK;
  char* copy = om_memory_copy(line, n);
  if (!copy) {
    om_store_error(st, "out of memory while adding history entry");
    return OM_ERR_NOMEM;
  }
  if (list->len == list->max) {
    // Full: the newest takes the oldest's slot, and the ring turns by one.
    const int32_t oldest = list->first;
    free(list->entries[oldest]);
    list->entries[oldest] = copy;
    list->first = oldest + 1 == list->cap ? 0 : oldest + 1;
    ++list->changes;
    return OM_OK;
  }
  if (list->len == list->cap) {
    int32_t cap = list->cap > list->max / 2 ? list->max : list->cap * 2;
    if (list->cap == 0) cap = OM_HISTORY_FIRST_SLOTS;
    if (cap > list->max) cap = list->max;
    if (!om_history_grow(list, cap)) {
      free(copy);
      om_store_error(st, "out of memory while allocating history");
      return OM_ERR_NOMEM;
    }
  }
  list->entries[om_history_slot(list, list->len)] = copy;
  ++list->len;
  ++list->changes;
  return OM_OK;
}

int32_t om_history_set_max_len_slot(om_editor* editor, int32_t max_len) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  if (max_len < 0) {
    om_store_error(st, "invalid history length");
    return OM_ERR_INVALID;
  }
  om_history_list* list = &st->history;
  if (max_len == list->max) return OM_OK;
  if (max_len == 0) {
    om_history_clear(list);
    list->max = 0;
    return OM_OK;
  }
  // A larger capacity is room to grow into later; only a capacity below the slots moves them.
  if (max_len < list->cap) {
    const int32_t keep = list->len < max_len ? list->len : max_len;
    if (!om_history_rebuild(list, max_len, keep)) {
      om_store_error(st, "out of memory while resizing history");
      return OM_ERR_NOMEM;
    }
  }
  list->max = max_len;
  return OM_OK;
}

// Overwrites without freeing, so the list must own nothing yet.
void om_history_init(om_history_list* list, int32_t max) {
  *list = om_history_list{};
  list->max = max;
  list->index = -1;
}

void om_history_clear(om_history_list* list) {
  for (int32_t i = 0; i < list->len; ++i) free(list->entries[om_history_slot(list, i)]);
  free(list->entries);
  list->entries = nullptr;
  list->first = 0;
  list->len = 0;
  list->cap = 0;
  ++list->changes;
}

void om_history_free(om_history_list* list) {
  om_history_clear(list);
  om_history_browse_end(list);
}

// The history list, its file, Up/Down browsing and reverse incremental search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state.h"

int32_t om_history_add_slot(om_editor* editor, const char* line);         // om_history_add
int32_t om_history_set_max_len_slot(om_editor* editor, int32_t max_len);  // om_history_set_max_len
int32_t om_history_save_slot(om_editor* editor, const char* path);        // om_history_save
int32_t om_history_load_slot(om_editor* editor, const char* path);        // om_history_load

// Entries and browsing, owned here: the list is emptied and freed only by these.
void om_history_init(om_history_list* list, int32_t max);  // empty, not browsing
void om_history_clear(om_history_list* list);       // drops every entry; the capacity setting stays
void om_history_browse_end(om_history_list* list);  // forgets the draft; the next Up starts anew
void om_history_free(om_history_list* list);

// Entry i of the list, 0 the oldest; i below len.
inline const char* om_history_entry(const om_history_list* list, int32_t i) {
  const int32_t slot = list->first + i;
  return list->entries[slot >= list->cap ? slot - list->cap : slot];
}

// Browsing: delta -1 is older, +1 newer. Replaces the line; a line that does not fit stays and
// the message is stored.
void om_history_nav(om_history_list* list, om_line* line, om_outcome* last, int32_t delta);

// One record per terminal readline. Each step that fails stores its message in last.
struct om_history_search {
  bool searching;
  char* saved_line;
  char* pattern;
  size_t pattern_len;
  size_t pattern_cap;
  int32_t match_index;
  bool match_found;
  char* search_prompt;
  // No entry above bound matches the pattern, while the list has not changed since: a pattern
  // that grows searches on from there instead of from the newest entry.
  bool bound_known;
  int32_t bound;
  uint64_t bound_changes;
};

void om_history_search_reset(om_history_search* record);
// Frees what the record holds and resets it; the line keeps what it shows.
void om_history_search_release(om_history_search* record);
// The search shows its match in the line and keeps the line as it was, to put back on cancel.
[[nodiscard]] int32_t om_history_search_start(const om_history_list* list, om_line* line,
                                              om_outcome* last, om_history_search* record);
[[nodiscard]] int32_t om_history_search_append(om_history_search* record, om_outcome* last,
                                               const char* bytes, size_t count);
void om_history_search_backspace(om_history_search* record);  // drops the last cluster
void om_history_search_clear_pattern(om_history_search* record);
[[nodiscard]] int32_t om_history_search_refresh(const om_history_list* list, om_line* line,
                                                om_outcome* last, om_history_search* record,
                                                bool again);
// Puts back the line from before the search, then releases the record.
[[nodiscard]] int32_t om_history_search_cancel(om_line* line, om_outcome* last,
                                               om_history_search* record);

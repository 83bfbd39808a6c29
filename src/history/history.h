// The history list, its file, Up/Down browsing and reverse incremental search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state.h"

int32_t om_history_add_slot(om_editor* editor, const char* line);         // om_history_add
int32_t om_history_set_max_len_slot(om_editor* editor, int32_t max_len);  // om_history_set_max_len
int32_t om_history_save_slot(om_editor* editor, const char* path);        // om_history_save
int32_t om_history_load_slot(om_editor* editor, const char* path);        // om_history_load

// Browsing: delta -1 is older, +1 newer. Replaces the line; reports nothing.
void om_history_nav(om_editor* editor, int32_t delta);

// One record per terminal readline.
struct om_history_search {
  int32_t searching;
  char* saved_line;
  char* pattern;
  size_t pattern_len;
  size_t pattern_cap;
  int32_t match_index;
  int32_t match_found;
  char* search_prompt;
};

void om_history_search_reset(om_history_search* record);  // every field zero, match_index -1
[[nodiscard]] int32_t om_history_search_start(om_editor* editor, om_history_search* record);
[[nodiscard]] int32_t om_history_search_append(om_history_search* record, const char* bytes,
                                               size_t count);
void om_history_search_backspace(om_history_search* record);
[[nodiscard]] int32_t om_history_search_refresh(om_editor* editor, om_history_search* record,
                                                int32_t again);
void om_history_search_accept(om_history_search* record);
[[nodiscard]] int32_t om_history_search_cancel(om_editor* editor, om_history_search* record);
void om_history_search_cleanup(om_history_search* record);

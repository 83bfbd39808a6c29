// Helpers shared by the history tests: an editor with a chosen capacity, and a check of the list.
#pragma once

#include <gtest/gtest.h>
#include <ombrel/vorododur.h>

#include <string>
#include <vector>

#include "history/history.h"
#include "support/editor.h"

inline om_config history_config(int32_t history_max, size_t max_line_len = 4096) {
  om_config config;
  om_config_init(&config);
  config.history_max = history_max;
  config.max_line_len = max_line_len;
  config.input_fd = -1;
  config.output_fd = -1;
  return config;
}

inline std::vector<std::string> history_entries(om_editor* editor) {
  om_state* st = editor->state;
  std::vector<std::string> out;
  for (int32_t i = 0; i < st->history.len; ++i) out.emplace_back(om_history_entry(&st->history, i));
  return out;
}

// The entries, oldest first, no more slots than the capacity, and every slot outside the ring
// null.
inline void expect_history(om_editor* editor, const std::vector<std::string>& want) {
  const om_history_list& list = editor->state->history;
  EXPECT_EQ(history_entries(editor), want);
  ASSERT_LE(list.len, list.cap);
  ASSERT_LE(list.cap, list.max);
  if (!list.entries) {
    EXPECT_EQ(list.cap, 0);
    return;
  }
  ASSERT_LT(list.first, list.cap);
  for (int32_t i = list.len; i < list.cap; ++i) {
    const int32_t slot = (list.first + i) % list.cap;
    EXPECT_EQ(list.entries[slot], nullptr) << "slot " << slot;
  }
}

inline void history_add_all(om_editor* editor, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) ASSERT_EQ(om_history_add(editor, line.c_str()), OM_OK);
}

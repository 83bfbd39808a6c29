// Helpers shared by the history tests: an editor with a chosen capacity, and a check of the list.
#pragma once

#include <gtest/gtest.h>
#include <ombrel/vorododur.h>

#include <string>
#include <vector>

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
  for (int32_t i = 0; i < st->history.len; ++i) out.emplace_back(st->history.entries[i]);
  return out;
}

// The entries, oldest first, and every slot past them null.
inline void expect_history(om_editor* editor, const std::vector<std::string>& want) {
  om_state* st = editor->state;
  EXPECT_EQ(history_entries(editor), want);
  ASSERT_LE(st->history.len, st->history.max);
  if (!st->history.entries) return;
  for (int32_t i = st->history.len; i < st->history.max; ++i) {
    EXPECT_EQ(st->history.entries[i], nullptr) << "slot " << i;
  }
}

inline void history_add_all(om_editor* editor, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) ASSERT_EQ(om_history_add(editor, line.c_str()), OM_OK);
}

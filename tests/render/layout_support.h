// Comparing two layouts field by field, for the tests of the builders.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "render/layout.h"

inline void expect_same_layout(const om_render_layout& got, const om_render_layout& want) {
  ASSERT_EQ(got.count, want.count);
  EXPECT_EQ(got.cursor_row, want.cursor_row);
  EXPECT_EQ(got.cursor_col, want.cursor_col);
  for (int r = 0; r < got.count; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const om_render_row& a = got.rows[r];
    const om_render_row& b = want.rows[r];
    ASSERT_EQ(a.text_len, b.text_len);
    EXPECT_EQ(a.text == nullptr, b.text == nullptr);
    if (a.text && b.text) {
      EXPECT_EQ(std::string(a.text, a.text_len + 1), std::string(b.text, b.text_len + 1));
    }
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.start_col, b.start_col);
    EXPECT_EQ(a.width, b.width);
  }
}

// Cursor placement by the host: clamped to the text and rounded down to a cluster start.
#include <gtest/gtest.h>
#include <ombrel/vorododur.h>

#include <string>

#include "support/editor.h"
#include "text/text.h"

namespace {

TEST(Cursor, ClampsAndRoundsDownToClusterStart) {
  struct Case {
    const char* text;
    size_t pos;
    size_t want;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"", 5, 0},
      {"abc", 0, 0},
      {"abc", 1, 1},
      {"abc", 2, 2},
      {"abc", 3, 3},
      {"abc", 4, 3},
      {"abc", SIZE_MAX, 3},
      {"a\xcc\x81", 1, 0},  // between the letter and its mark
      {"a\xcc\x81", 2, 0},  // inside the mark
      {"a\xcc\x81", 3, 3},
      {"a\xcc\x81"
       "b",
       3, 3},
      {"\xe2\x82\xac", 1, 0},  // inside one character
      {"\xe2\x82\xac", 2, 0},
      {"x\xf0\x9f\x87\xab\xf0\x9f\x87\xb7y", 5, 1},  // between the two halves of a flag
      {"x\xf0\x9f\x87\xab\xf0\x9f\x87\xb7y", 9, 9},
      {"\xe2\x82", 1, 1},  // a truncated sequence is two one-byte clusters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.pos);
    test_editor ed(4096, c.text);
    EXPECT_EQ(om_set_cursor(ed, c.pos), OM_OK);
    EXPECT_EQ(om_cursor(ed), c.want);
    EXPECT_STREQ(om_buffer(ed), c.text);
    expect_buffer_valid(ed);
  }
}

TEST(Cursor, RejectsMissingEditor) {
  EXPECT_EQ(om_set_cursor(nullptr, 0), OM_ERR_INVALID);
  EXPECT_EQ(om_buf_set_cursor_slot(nullptr, 0), OM_ERR_INVALID);
  om_editor stateless{};
  EXPECT_EQ(om_buf_set_cursor_slot(&stateless, 0), OM_ERR_INVALID);
}

}  // namespace

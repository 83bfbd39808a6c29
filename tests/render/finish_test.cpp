// Erasing the prompt area and leaving it: exact bytes, what the screen keeps, the store after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/frame_support.h"

namespace {

TEST(RenderClear, UnboundedErasesEveryRecordedRow) {
  struct Case {
    const char* text;
    size_t cursor;
    std::string want;
  };
  const Case cases[] = {
      {"a\nb\nc", 5,
       "\r\x1b[2A\r\x1b[0K\x1b[1B\r\r\x1b[0K\x1b[1B\r\r\x1b[0K\x1b[2A\r"},  // cursor on row 2
      {"a\nb\nc", 2, "\r\x1b[1A\r\x1b[0K\x1b[1B\r\r\x1b[0K\x1b[1B\r\r\x1b[0K\x1b[2A\r"},
      {"abc", 3, "\r\r\x1b[0K\r"},  // one row: no cursor motion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test_frame_term t(10, 24);
    ASSERT_EQ(om_write_all(t.pty.slave, "\x1b[5;1H", 6), 0);  // the prompt begins on row 4
    t.feed();
    t.set(c.text, c.cursor);
    t.frame();
    EXPECT_EQ(om_render_clear_active(t.ed), 0);
    EXPECT_BYTES(t.feed(), c.want);
    EXPECT_EQ(t.st()->store.count, 0);
    for (int r = 0; r < 24; ++r) EXPECT_EQ(t.screen.row(r), "") << t.screen.dump();
    EXPECT_EQ(t.screen.cursor_row(), 4);  // where the prompt began
    EXPECT_EQ(t.screen.cursor_col(), 0);
    EXPECT_EQ(om_render_clear_active(t.ed), 0);  // nothing recorded: nothing written
    EXPECT_BYTES(t.feed(), "");
  }
}

TEST(RenderClear, BoundedFillsEachRecordedRow) {
  test_frame_term t;
  ASSERT_EQ(om_set_bounds(t.ed, 5, 20, 30, 4), OM_OK);
  t.set("a\nb");
  t.frame();
  ASSERT_EQ(t.st()->store.top, 22);
  EXPECT_EQ(om_render_clear_active(t.ed), 0);
  EXPECT_BYTES(t.feed(), "\x1b[23;6H" + test_spaces(30) + "\x1b[24;6H" + test_spaces(30));
  EXPECT_EQ(t.st()->store.count, 0);
  EXPECT_EQ(t.screen.row(22), "") << t.screen.dump();
  EXPECT_EQ(t.screen.row(23), "") << t.screen.dump();
}

TEST(RenderClear, NothingRecordedOrNoEditor) {
  test_frame_term t;
  EXPECT_EQ(om_render_clear_active(t.ed), 0);
  EXPECT_EQ(om_render_clear_active(nullptr), 0);
  EXPECT_BYTES(t.feed(), "");
}

TEST(RenderClear, FailedWriteKeepsTheStore) {
  test_frame_term t(10, 24);
  t.set("a\nb");
  t.frame();
  t.pty.close_master();
  EXPECT_EQ(om_render_clear_active(t.ed), -1);
  EXPECT_EQ(t.st()->store.count, 2);
}

TEST(RenderFinish, LeavesTheFrameOnScreen) {
  {
    test_frame_term t(10, 24);
    t.set("hello world");
    t.frame();
    EXPECT_EQ(om_render_finish(t.ed), 0);
    EXPECT_BYTES(t.feed(), "\r\n");
    EXPECT_EQ(t.st()->store.count, 0);
    EXPECT_EQ(t.screen.row(0), "> hello") << t.screen.dump();
    EXPECT_EQ(t.screen.row(1), "  world") << t.screen.dump();
    EXPECT_EQ(t.screen.cursor_row(), 2);
    EXPECT_EQ(t.screen.cursor_col(), 0);
  }
  {
    // The row below the box is addressed as it is, even past the terminal's last row.
    test_frame_term t;
    ASSERT_EQ(om_set_bounds(t.ed, 5, 20, 30, 4), OM_OK);
    t.set("abc");
    t.frame();
    EXPECT_EQ(om_render_finish(t.ed), 0);
    EXPECT_BYTES(t.feed(), "\x1b[25;1H");
    EXPECT_EQ(t.st()->store.count, 0);
    EXPECT_EQ(t.screen.row(23), "     > abc") << t.screen.dump();
    EXPECT_EQ(t.screen.cursor_row(), 23);
    EXPECT_EQ(t.screen.cursor_col(), 0);
  }
  EXPECT_EQ(om_render_finish(nullptr), -1);
}

// A line taller than the terminal is shown as the rows around the cursor; once it is finished,
// the scrollback and the screen hold every row of it, in order, and nothing else.
TEST(RenderFinish, TallLineIsLeftWholeInTheScrollback) {
  struct Case {
    const char* text;
    size_t cursor;
  };
  const Case cases[] = {
      {"r1\nr2\nr3\nlong r4\nr5\nr6\nr7", test_at_end},       // "> r1" goes over "  long r4"
      {"r1\nr2\nr3\nr4\nr5\nr6\nr7", 2},                      // the frame showed the first rows
      {"abcdefghijklmnopqrstuvwxyz0123456789", test_at_end},  // rows of 8 break a long word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test_frame_term t(10, 4);
    t.set(c.text, c.cursor);
    t.frame();
    om_render_layout whole{};
    ASSERT_EQ(om_layout_build(t.ed, "> ", &whole), 0);
    std::vector<std::string> want;
    for (int i = 0; i < whole.count; ++i) {
      std::string row(whole.rows[i].text, whole.rows[i].text_len);
      row.erase(row.find_last_not_of(' ') + 1);  // as the screen gives a row: the cursor's is blank
      want.push_back(row);
    }
    om_layout_free(&whole);
    ASSERT_GT(want.size(), 4u);
    EXPECT_EQ(om_render_finish(t.ed), 0);
    t.feed();
    std::vector<std::string> shown = t.screen.scrollback;
    for (int r = 0; r < 4; ++r) shown.push_back(t.screen.row(r));
    want.push_back("");  // the row the cursor is left on
    EXPECT_EQ(shown, want) << t.screen.dump();
    EXPECT_EQ(t.screen.cursor_row(), 3);
    EXPECT_EQ(t.screen.cursor_col(), 0);
    EXPECT_EQ(t.st()->store.count, 0);
  }
}

TEST(RenderFinish, FailedWriteKeepsTheStore) {
  test_frame_term t(10, 24);
  t.set("ab");
  t.frame();
  t.pty.close_master();
  EXPECT_EQ(om_render_finish(t.ed), -1);
  EXPECT_STREQ(om_last_error(t.ed), "failed to write final newline");
  EXPECT_EQ(t.st()->store.count, 1);

  test_frame_term b;
  ASSERT_EQ(om_set_bounds(b.ed, 5, 20, 30, 4), OM_OK);
  b.set("ab");
  b.frame();
  om_store_error(b.st(), "earlier");
  b.pty.close_master();
  EXPECT_EQ(om_render_finish(b.ed), -1);
  EXPECT_STREQ(om_last_error(b.ed), "earlier");  // bounded: no message of its own
  EXPECT_EQ(b.st()->store.count, 1);
}

}  // namespace

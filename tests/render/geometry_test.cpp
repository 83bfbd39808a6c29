/*
 * Checks how the size of the output terminal and the configured box turn into a box width, a box
 * height and the row where a prompt starts. Each case builds a config on a pty or a pipe, opens an
 * editor with it and queries the editor's state. The pty cases cover measured sizes, and the pipe
 * and the zero-sized pty cover the fallbacks.
 */
#include "render/geometry.h"

#include <gtest/gtest.h>
#include <ombrel/vorododur.h>
#include <unistd.h>

#include "support/editor.h"
#include "support/pty.h"

namespace {

om_config test_config_on(int fd, int left, int top, int width, int height, int bounded) {
  om_config c;
  // Must come before the assignments: c starts uninitialised, and the fields not set here keep
  // what this call gives them.
  om_config_init(&c);
  c.input_fd = -1;
  c.output_fd = fd;
  c.left = left;
  c.top = top;
  c.width = width;
  c.height = height;
  c.bounded = bounded;
  return c;
}

TEST(Geometry, BoxOnARealTerminal) {
  test_pty pty(80, 24);
  struct Case {
    const char* name;
    int left, top, width, height, bounded;
    int box_width, box_height;
    int top_of_1, top_of_3, top_of_many;
  };
  // The prompt sits at the bottom of the box: its top is top + box height - rows, with rows held
  // between 1 and the height. With top 4 and height 10, one row gives 13, three give 11 and 1000
  // give 4.
  const Case cases[] = {
      {"unbounded follows the terminal", 5, 0, 0, 0, 0, 80, 24, 23, 21, 0},
      {"full box right of and below the corner", 5, 2, 0, 0, 1, 75, 22, 23, 21, 2},
      {"fixed height", 0, 4, 0, 10, 0, 80, 10, 13, 11, 4},
      {"fixed width wider than the terminal", 3, 0, 120, 0, 1, 120, 24, 23, 21, 0},
      {"left edge past the terminal", 90, 30, 0, 0, 1, 1, 1, 30, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(test_config_on(pty.slave, c.left, c.top, c.width, c.height, c.bounded));
    ASSERT_NE(ed.editor, nullptr);
    EXPECT_EQ(om_terminal_size_now(ed.st()).cols, 80);
    EXPECT_EQ(om_terminal_size_now(ed.st()).rows, 24);
    EXPECT_EQ(om_render_box_width(ed.st()), c.box_width);
    EXPECT_EQ(om_render_box_height(ed.st()), c.box_height);
    EXPECT_EQ(om_render_prompt_top(ed.st(), 1), c.top_of_1);
    EXPECT_EQ(om_render_prompt_top(ed.st(), 0), c.top_of_1);  // no rows counts as one
    EXPECT_EQ(om_render_prompt_top(ed.st(), 3), c.top_of_3);
    EXPECT_EQ(om_render_prompt_top(ed.st(), 1000), c.top_of_many);
  }
}

TEST(Geometry, ResizeIsSeenAtTheNextQuery) {
  test_pty pty(80, 24);
  test_editor ed(test_config_on(pty.slave, 5, 2, 0, 0, 1));
  EXPECT_EQ(om_render_box_width(ed.st()), 75);
  // The same editor stays open with no call to tell it, so a size remembered from the first query
  // would fail here: 100 - 5 = 95 and 40 - 2 = 38.
  pty.resize(100, 40);
  EXPECT_EQ(om_terminal_size_now(ed.st()).cols, 100);
  EXPECT_EQ(om_render_box_width(ed.st()), 95);
  EXPECT_EQ(om_render_box_height(ed.st()), 38);
}

TEST(Geometry, FallbacksWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Case {
    const char* name;
    int left, width, bounded;
    int columns, box_width;
  };
  // Without a measured size, a fixed width sets the column count: 7 + 30 = 37.
  const Case cases[] = {
      {"full width", 7, 0, 0, 80, 80},
      {"full width, bounded", 7, 0, 1, 80, 73},
      {"fixed box ends the terminal", 7, 30, 1, 37, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(test_config_on(fds[1], c.left, 3, c.width, 0, c.bounded));
    EXPECT_EQ(om_terminal_size_now(ed.st()).cols, c.columns);
    EXPECT_EQ(om_terminal_size_now(ed.st()).rows, 24);
    EXPECT_EQ(om_render_box_width(ed.st()), c.box_width);
    // Bounded takes the top offset from the fallback rows, 24 - 3 = 21.
    EXPECT_EQ(om_render_box_height(ed.st()), c.bounded ? 21 : 24);
  }
  close(fds[0]);
  close(fds[1]);
}

// A size of zero is no answer: the fallbacks apply, as for a pipe.
TEST(Geometry, ZeroSizeFallsBack) {
  test_pty pty(0, 0);
  test_editor ed(test_config_on(pty.slave, 0, 0, 0, 0, 0));
  EXPECT_EQ(om_terminal_size_now(ed.st()).cols, 80);
  EXPECT_EQ(om_terminal_size_now(ed.st()).rows, 24);
}

}  // namespace

/*
 * Checks moving the cursor up and down between wrapped or newline-split rows. Each table case
 * builds a fresh editor with a fixed width, line and byte cursor, asks the renderer for the target
 * offset, then confirms that the call left the cursor alone.
 */
#include <gtest/gtest.h>
#include <ombrel/vorododur.h>

#include <string>

#include "render/render.h"
#include "support/editor.h"
#include "text/text.h"

namespace {

struct test_motion_editor : test_editor {
  test_motion_editor(int width, const std::string& text, size_t cursor) : test_editor(4096) {
    EXPECT_EQ(om_set_screen_width(editor, width), OM_OK);
    EXPECT_EQ(
        om_buf_insert(&editor->state->line, &editor->state->last, 0, text.data(), text.size()),
        OM_OK);
    editor->state->line.cursor = cursor;
  }
};

TEST(Motion, UpAndDownKeepTheColumn) {
  struct Case {
    const char* name;
    std::string text;
    size_t cursor;
    int delta;
    size_t target;  // the cursor itself: no motion
  };
  // The prompt takes two columns, so byte 3 of "hello world" is at column 5. The wrapped row
  // starts with byte 6 at column 2, which puts column 5 at byte 9.
  const Case cases[] = {
      {"down from column 5", "hello world", 3, 1, 9},
      {"up from column 5", "hello world", 9, -1, 3},
      {"up past the end of a shorter row lands on the dropped space", "hello world", 11, -1, 5},
      {"up onto the newline", "a\nbcdef", 7, -1, 1},
      {"down from the prompt's edge goes to the row's start", "a\nbcdef", 0, 1, 2},
      {"no row above", "abc", 1, -1, 1},
      {"no row below", "abc", 1, 1, 1},
      {"the first half of a wide cluster", "\u4e00\u4e8c\nabcde", 10, -1, 3},
      {"a tab covers its columns", "a\tb\nabcdefg", 8, -1, 1},
      {"an escape is two columns wide",
       "\x1b"
       "bc\nabcd",
       6, -1, 1},
      // The joiner and escape belong to the tab's cluster: the cursor never lands between them.
      {"a tab cluster is stepped over whole", "\t\u200d\x1bx\nabcdefghijk", 13, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's eleven letters need 13 columns with the indent, so a box of 10 would wrap
    // them.
    test_motion_editor ed(c.text.find('\t') != std::string::npos ? 20 : 10, c.text, c.cursor);
    EXPECT_EQ(om_render_move_vertical(ed, "> ", c.delta), c.target);
    EXPECT_EQ(ed->line.cursor, c.cursor);  // the command moves the cursor, not the renderer
  }
}

TEST(Motion, NoEditorIsNoMotion) {
  // With no line to take a cursor from, the result is offset 0.
  EXPECT_EQ(om_render_move_vertical(nullptr, "> ", 1), 0u);
}

}  // namespace

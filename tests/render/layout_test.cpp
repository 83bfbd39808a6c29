#include <gtest/gtest.h>
#include <ombrel/vorododur.h>

#include <string>
#include <vector>

#include "render/render.h"
#include "support/editor.h"
#include "text/text.h"

namespace {

constexpr size_t at_end = static_cast<size_t>(-1);

struct want_row {
  std::string text;
  size_t start;
  size_t end;
  int start_col;
  int width;
};

struct layout_scope {
  om_render_layout layout{};
  layout_scope() = default;
  layout_scope(const layout_scope&) = delete;
  layout_scope& operator=(const layout_scope&) = delete;
  ~layout_scope() { om_render_layout_free(&layout); }
};

// An editor whose output is no terminal, so the width is the fixed one.
struct width_editor : test_editor {
  width_editor(int width, const std::string& text, size_t cursor) : test_editor(4096) {
    EXPECT_EQ(om_set_screen_width(editor, width), OM_OK);
    EXPECT_EQ(om_buf_insert(editor, 0, text.data(), text.size()), OM_OK);  // NUL bytes too
    editor->state->cursor = cursor == at_end ? text.size() : cursor;
  }
};

void expect_rows(const om_render_layout& layout, const std::vector<want_row>& rows) {
  ASSERT_EQ(layout.count, static_cast<int>(rows.size()));
  for (int r = 0; r < layout.count; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const om_render_row& got = layout.rows[r];
    std::string text = got.text ? std::string(got.text, got.text_len) : std::string();
    EXPECT_EQ(text, rows[r].text);
    EXPECT_EQ(got.start, rows[r].start);
    EXPECT_EQ(got.end, rows[r].end);
    EXPECT_EQ(got.start_col, rows[r].start_col);
    EXPECT_EQ(got.width, rows[r].width);
  }
}

TEST(Layout, RowsAtWidthTen) {
  struct Case {
    const char* name;
    const char* prompt;
    std::string buffer;
    size_t cursor;
    std::vector<want_row> rows;
    int cursor_row;
    int cursor_col;
  };
  const Case cases[] = {
      {"empty", "> ", "", at_end, {{"> ", 0, 0, 2, 2}}, 0, 2},
      {"one word", "> ", "abc", at_end, {{"> abc", 0, 3, 2, 5}}, 0, 5},
      {"newline", "> ", "a\nb", 1, {{"> a", 0, 1, 2, 3}, {"  b", 2, 3, 2, 3}}, 0, 3},
      {"word wrap, cursor at the end",
       "> ",
       "hello world",
       at_end,
       {{"> hello", 0, 5, 2, 7}, {"  world", 6, 11, 2, 7}},
       1,
       7},
      {"cursor on the dropped space",
       "> ",
       "hello world",
       5,
       {{"> hello", 0, 5, 2, 7}, {"  world", 6, 11, 2, 7}},
       1,
       2},
      {"cursor after the dropped space",
       "> ",
       "hello world",
       6,
       {{"> hello", 0, 5, 2, 7}, {"  world", 6, 11, 2, 7}},
       1,
       2},
      {"word ends in the last column",
       "> ",
       "hello wo",
       at_end,
       {{"> hello wo", 0, 8, 2, 10}, {"  ", 8, 8, 2, 2}},
       1,
       2},
      {"long word moves where its rest fits",
       "> ",
       "abcdefghijkl",
       at_end,
       {{"> abcd", 0, 4, 2, 6}, {"  efghijkl", 4, 12, 2, 10}, {"  ", 12, 12, 2, 2}},
       2,
       2},
      {"word wider than a row",
       "> ",
       "abcdefghijklmnopqrst",
       0,
       {{"> abcdefgh", 0, 8, 2, 10}, {"  ijkl", 8, 12, 2, 6}, {"  mnopqrst", 12, 20, 2, 10}},
       0,
       2},
      {"tab to the next stop", "> ", "a\tb", 2, {{"> a     b", 0, 3, 2, 9}}, 0, 8},
      {"leading spaces after a newline",
       "> ",
       "a\n  b",
       at_end,
       {{"> a", 0, 1, 2, 3}, {"    b", 2, 5, 2, 5}},
       1,
       5},
      {"prompt as wide as the box",
       "0123456789",
       "ab",
       at_end,
       {{"0123456789", 0, 0, 10, 10},
        {"         a", 0, 1, 9, 10},
        {"         b", 1, 2, 9, 10},
        {"         ", 2, 2, 9, 9}},
       3,
       9},
      {"null prompt", nullptr, "ab", 1, {{"ab", 0, 2, 0, 2}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    width_editor ed(10, c.buffer, c.cursor);
    layout_scope s;
    ASSERT_EQ(om_render_build(ed, c.prompt, &s.layout), 0);
    expect_rows(s.layout, c.rows);
    EXPECT_EQ(s.layout.cursor_row, c.cursor_row);
    EXPECT_EQ(s.layout.cursor_col, c.cursor_col);
  }
}

TEST(Layout, NullEditorFailsWithAnEmptyLayout) {
  om_render_layout layout{reinterpret_cast<om_render_row*>(8), 3, 3, 1, 1};
  EXPECT_EQ(om_render_build(nullptr, "> ", &layout), -1);
  EXPECT_EQ(layout.rows, nullptr);
  EXPECT_EQ(layout.count, 0);
  om_render_layout_free(&layout);  // safe on the zeroed layout
}

TEST(Layout, IndentedRowsGrowTheArray) {
  layout_scope s;
  for (int r = 0; r < 20; ++r) ASSERT_EQ(om_render_new_indented_row(&s.layout, r % 4, r), 0);
  EXPECT_EQ(s.layout.count, 20);
  EXPECT_EQ(s.layout.cap, 32);
  EXPECT_EQ(s.layout.rows[0].text, nullptr);  // no indent: nothing appended
  EXPECT_STREQ(s.layout.rows[3].text, "   ");
  EXPECT_EQ(s.layout.rows[3].width, 3);
  EXPECT_EQ(s.layout.rows[3].start, 3u);
  EXPECT_EQ(s.layout.rows[3].end, 3u);
  EXPECT_EQ(s.layout.rows[3].start_col, 3);
}

}  // namespace

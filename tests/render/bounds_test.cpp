// The setters of the box and the layout width.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "render/frame_support.h"
#include "render/geometry.h"
#include "render/store.h"
#include "support/editor.h"

namespace {

struct test_bounds_fields {
  int32_t left, top, width, height, bounded, full_width, full_height;
  bool operator==(const test_bounds_fields&) const = default;
};

test_bounds_fields test_bounds_of(om_state* st) {
  return {st->bounds.left,    st->bounds.top,        st->bounds.width,      st->bounds.height,
          st->bounds.bounded, st->bounds.full_width, st->bounds.full_height};
}

// A store with one recorded row, so a test can see whether a setter drops it.
void test_bounds_fill_store(om_state* st) {
  om_render_row row{};
  char text[] = "> x";
  row.text = text;
  row.text_len = 3;
  row.width = 3;
  om_render_layout layout{};
  layout.rows = &row;
  layout.count = layout.cap = 1;
  ASSERT_EQ(om_render_store_update(st, &layout, 0, 1, 0, 3, -1), 0);
}

TEST(Bounds, SetBoundsSwitchesToTheBoxAndDropsTheStore) {
  struct Case {
    int32_t left, top, width, height;
    test_bounds_fields want;
  };
  const Case cases[] = {
      {0, 0, 0, 0, {0, 0, 0, 0, 1, 1, 1}},  // the whole terminal, still bounded
      {5, 2, 0, 0, {5, 2, 0, 0, 1, 1, 1}},
      {5, 20, 30, 4, {5, 20, 30, 4, 1, 0, 0}},
      {3, 1, 0, 6, {3, 1, 0, 6, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left * 1000 + c.top * 100 + c.width * 10 + c.height);
    test_editor ed;
    test_bounds_fill_store(ed.st());
    EXPECT_EQ(om_set_bounds(ed, c.left, c.top, c.width, c.height), OM_OK);
    EXPECT_EQ(test_bounds_of(ed.st()), c.want);
    EXPECT_EQ(ed->store.count, 0);
    EXPECT_EQ(ed->store.rows, nullptr);
  }
}

TEST(Bounds, NegativeValuesChangeNothing) {
  const int32_t bad[][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
  for (const auto& b : bad) {
    test_editor ed;
    test_bounds_fill_store(ed.st());
    test_bounds_fields before = test_bounds_of(ed.st());
    EXPECT_EQ(om_set_bounds(ed, b[0], b[1], b[2], b[3]), OM_ERR_INVALID);
    EXPECT_STREQ(om_last_error(ed), "invalid terminal bounds");
    EXPECT_EQ(test_bounds_of(ed.st()), before);
    EXPECT_EQ(ed->store.count, 1);  // nothing changed, the store neither
  }
  test_editor ed;
  test_bounds_fields before = test_bounds_of(ed.st());
  EXPECT_EQ(om_set_screen_width(ed, -3), OM_ERR_INVALID);
  EXPECT_STREQ(om_last_error(ed), "invalid screen width");
  EXPECT_EQ(test_bounds_of(ed.st()), before);
}

TEST(Bounds, ScreenWidthKeepsModeAndStore) {
  test_editor ed;
  test_bounds_fill_store(ed.st());
  EXPECT_EQ(om_set_screen_width(ed, 40), OM_OK);
  EXPECT_EQ(test_bounds_of(ed.st()), (test_bounds_fields{0, 0, 40, 0, 0, 0, 0}));
  EXPECT_EQ(ed->store.count, 1);  // rows are compared as usual by the next frame
  EXPECT_EQ(om_set_screen_width(ed, 0), OM_OK);
  EXPECT_EQ(test_bounds_of(ed.st()), (test_bounds_fields{0, 0, 0, 0, 0, 1, 0}));

  ASSERT_EQ(om_set_bounds(ed, 5, 20, 30, 4), OM_OK);
  EXPECT_EQ(om_set_screen_width(ed, 0), OM_OK);
  EXPECT_EQ(test_bounds_of(ed.st()), (test_bounds_fields{5, 20, 0, 4, 1, 1, 0}));
}

TEST(Bounds, NoStateIsInvalidWithoutMessage) {
  EXPECT_EQ(om_set_bounds(nullptr, 0, 0, 0, 0), OM_ERR_INVALID);
  EXPECT_EQ(om_set_screen_width(nullptr, 0), OM_ERR_INVALID);
  om_editor bare{};  // a handle without state
  EXPECT_EQ(om_render_set_bounds_slot(&bare, 1, 1, 1, 1), OM_ERR_INVALID);
  EXPECT_EQ(om_render_set_screen_width_slot(&bare, 1), OM_ERR_INVALID);
}

}  // namespace

namespace {

// The setters seen through the next frame on a real terminal.
TEST(Bounds, NextFrameUsesTheNewBox) {
  test_frame_term t(80, 24);
  t.set("a\nb\nc");
  t.frame();
  ASSERT_EQ(om_set_bounds(t.ed, 5, 2, 0, 0), OM_OK);  // box 75 x 22, rows 2 to 23
  EXPECT_EQ(om_render_box_width(t.st()), 75);
  EXPECT_EQ(om_render_box_height(t.st()), 22);
  t.frame();
  EXPECT_EQ(t.screen.row(21), "     > a") << t.screen.dump();  // three rows start at row 21
  EXPECT_EQ(t.screen.row(23), "       c") << t.screen.dump();
  EXPECT_EQ(t.screen.cursor_row(), 23);
  EXPECT_EQ(t.screen.cursor_col(), 8);
  EXPECT_EQ(t.st()->store.top, 21);

  // A new width keeps the store: the next frame is compared with it and rewraps the rows.
  t.set("abcdef ghij");
  t.frame();
  ASSERT_EQ(om_set_screen_width(t.ed, 10), OM_OK);
  EXPECT_EQ(t.st()->store.count, 1);
  t.frame();
  EXPECT_EQ(t.screen.row(22), "     > abcdef") << t.screen.dump();
  // Columns past the narrower box are the host's now: the old row's tail is left there.
  EXPECT_EQ(t.screen.row(23).substr(0, 15), "       ghij    ") << t.screen.dump();
}

}  // namespace

// The render store: what a frame records, what dropping it leaves.
#include "render/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/editor.h"

namespace {

// A layout made by hand, so the store is tested without the layout builder.
struct test_store_layout {
  om_render_layout layout{};
  // Builds the rows from the given texts, one layout row each. The cursor arguments fill only the
  // layout's own fields; the tests pass the store its cursor separately.
  explicit test_store_layout(const std::vector<std::string>& texts, int cursor_row = 0,
                             int cursor_col = 0) {
    layout.rows = static_cast<om_render_row*>(calloc(texts.size(), sizeof(om_render_row)));
    layout.cap = layout.count = static_cast<int>(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      om_render_row& r = layout.rows[i];
      // calloc left the row zeroed, so an empty text keeps a null pointer with length 0, and the
      // store has to turn that into an empty string.
      if (!texts[i].empty()) {
        r.text = static_cast<char*>(malloc(texts[i].size() + 1));
        memcpy(r.text, texts[i].c_str(), texts[i].size() + 1);
      }
      r.text_len = texts[i].size();
      // Adding the row index shows whether the store copies the width or measures the text: "  cd"
      // as row 2 has 4 bytes but width 6.
      r.width = static_cast<int>(texts[i].size()) + static_cast<int>(i);  // distinct from length
    }
    layout.cursor_row = cursor_row;
    layout.cursor_col = cursor_col;
  }
  // Empty rows still hold null here, which free accepts.
  ~test_store_layout() {
    for (int i = 0; i < layout.count; ++i) free(layout.rows[i].text);
    free(layout.rows);
  }
};

void expect_store_rows(om_state* st, const std::vector<std::string>& want) {
  ASSERT_EQ(st->store.count, static_cast<int>(want.size()));
  for (int i = 0; i < st->store.count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(st->store.rows[i].text, nullptr);  // an empty row is an empty string, never null
    EXPECT_EQ(std::string(st->store.rows[i].text, st->store.rows[i].len), want[i]);
    EXPECT_EQ(st->store.rows[i].text[st->store.rows[i].len], '\0');
  }
}

TEST(RenderStore, UpdateCopiesRowsAndCursor) {
  test_editor ed;
  test_store_layout three({"> ab", "", "  cd"}, 1, 4);
  ASSERT_EQ(om_render_store_update(ed.st(), &three.layout, 0, 3, 1, 4, -1), 0);
  expect_store_rows(ed.st(), {"> ab", "", "  cd"});
  EXPECT_EQ(ed->store.top, -1);
  EXPECT_EQ(ed->store.cursor_row, 1);
  EXPECT_EQ(ed->store.cursor_col, 4);
  EXPECT_EQ(ed->store.rows[0].width, 4);
  EXPECT_EQ(ed->store.rows[2].width, 6);
  // The store holds copies: the layout going away leaves them intact.
  EXPECT_NE(ed->store.rows[0].text, three.layout.rows[0].text);
}

TEST(RenderStore, WindowOfRowsAndShrinking) {
  test_editor ed;
  om_state* st = ed.st();
  test_store_layout six({"r0", "r1", "r2", "r3", "r4", "r5"});
  ASSERT_EQ(om_render_store_update(st, &six.layout, 2, 4, 3, 7, 20), 0);
  expect_store_rows(st, {"r2", "r3", "r4", "r5"});
  EXPECT_EQ(st->store.top, 20);
  EXPECT_EQ(st->store.rows[0].width, 4);  // width of layout row 2

  const char* row3 = st->store.rows[3].text;
  test_store_layout one({"x"});
  ASSERT_EQ(om_render_store_update(st, &one.layout, 0, 1, 0, 1, -1), 0);
  expect_store_rows(st, {"x"});
  EXPECT_EQ(st->store.cap, 4);  // the arrays never shrink
  ASSERT_EQ(om_render_store_update(st, &six.layout, 0, 6, 5, 0, -1), 0);
  expect_store_rows(st, {"r0", "r1", "r2", "r3", "r4", "r5"});
  EXPECT_EQ(st->store.cap, 6);
  // A row past the shown ones kept its buffer, and a row of other bytes that fit went into it.
  EXPECT_EQ(st->store.rows[3].text, row3);
}

// Rows the caller knows to hold their bytes are left alone, whatever the layout holds there; the
// others take the layout's bytes, however long, with a NUL after them.
TEST(RenderStore, KnownRowsAreNotTouched) {
  test_editor ed;
  om_state* st = ed.st();
  test_store_layout first({"a0", "a1", "a2", "a3", "a4"});
  ASSERT_EQ(om_render_store_update(st, &first.layout, 0, 5, 0, 0, -1), 0);
  const std::string wide(300, 'w');
  test_store_layout next({"b0", "b1", wide, "b3", "b4", "b5"});
  ASSERT_EQ(om_render_store_update(st, &next.layout, 0, 6, 0, 0, -1, {2, 3}), 0);
  expect_store_rows(st, {"a0", "a1", wide, "a3", "a4", "b5"});  // b5: no row was stored there
  EXPECT_EQ(st->store.rows[2].width, 302);
  ASSERT_EQ(om_render_store_update(st, &next.layout, 0, 6, 0, 0, -1), 0);
  expect_store_rows(st, {"b0", "b1", wide, "b3", "b4", "b5"});
}

TEST(RenderStore, ClearDropsEverythingButTop) {
  test_editor ed;
  om_state* st = ed.st();
  test_store_layout two({"a", "b"}, 1, 1);
  ASSERT_EQ(om_render_store_update(st, &two.layout, 0, 2, 1, 1, 7), 0);
  om_render_store_clear(st);
  EXPECT_EQ(st->store.count, 0);
  EXPECT_EQ(st->store.cap, 0);
  EXPECT_EQ(st->store.cursor_row, 0);
  EXPECT_EQ(st->store.cursor_col, 0);
  EXPECT_EQ(st->store.rows, nullptr);
  EXPECT_EQ(st->store.top, 7);
  om_render_store_clear(st);  // twice is harmless
  EXPECT_EQ(st->store.count, 0);
  ASSERT_EQ(om_render_store_update(st, &two.layout, 0, 2, 0, 0, -1), 0);  // usable again
  expect_store_rows(st, {"a", "b"});
}

}  // namespace

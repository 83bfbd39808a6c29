#include <string.h>

#include <string>

#include "history/history.h"
#include "history_support.h"
#include "text/text.h"

namespace {

// The cursor is a byte offset, so strlen gives the end even for multi-byte text.
void expect_line(om_editor* editor, const char* text) {
  EXPECT_STREQ(om_buffer(editor), text);
  EXPECT_EQ(om_cursor(editor), strlen(text));  // every step leaves the cursor at the end
  expect_buffer_valid(editor);
}

}  // namespace

TEST(HistoryNav, WalksBackClampsAndReturnsToTheDraft) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"a", "b", "c"});
  ASSERT_EQ(om_set_buffer(ed, "x"), OM_OK);
  struct Step {
    int32_t delta;
    const char* line;
    int32_t index;
  };
  // With three entries, index 3 is the draft "x". Stepping past either end repeats the same line
  // and index, so the -1 after the double +1 reaches "c" at once and owes no extra step.
  const Step steps[] = {
      {-1, "c", 2}, {-1, "b", 1}, {-1, "a", 0}, {-1, "a", 0},  // the oldest stays
      {+1, "b", 1}, {+1, "c", 2}, {+1, "x", 3}, {+1, "x", 3},  // the draft stays
      {-1, "c", 2},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    om_history_nav(&ed->history, &ed->line, &ed->last, s.delta);
    expect_line(ed, s.line);
    EXPECT_EQ(ed->history.index, s.index);
  }
  expect_history(ed, {"a", "b", "c"});
}

// Text inserted while browsing lives in the edit line only. The next step overwrites it from the
// stored entry or the stored draft, so "EDIT" is lost both on an entry and on the draft.
TEST(HistoryNav, EditsAreReplacedAndNeverStored) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"a", "b", "c"});
  ASSERT_EQ(om_set_buffer(ed, "x"), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  ASSERT_EQ(om_buf_insert_slot(ed, "EDIT"), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  expect_line(ed, "b");
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "c");
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  ASSERT_EQ(om_buf_insert_slot(ed, "EDIT"), OM_OK);  // an edited draft is replaced too
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "x");
  expect_history(ed, {"a", "b", "c"});
  EXPECT_STREQ(ed->history.draft, "x");
}

TEST(HistoryNav, DraftIsTakenOncePerBrowse) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"a"});
  ASSERT_EQ(om_set_buffer(ed, "first"), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  ASSERT_EQ(om_set_buffer(ed, "changed"), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last,
                 -1);  // still browsing: the draft is not taken again
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "first");

  // A new readline resets browsing; its first Up takes its own line.
  ed->history.index = -1;
  ASSERT_EQ(om_set_buffer(ed, "second"), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  expect_line(ed, "a");
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "second");
}

TEST(HistoryNav, EmptyHistoryChangesNothing) {
  test_editor ed(history_config(10));
  ASSERT_EQ(om_set_buffer(ed, "x"), OM_OK);
  // The cursor is moved off the end so that a step which wrongly rewrote the line would show up as
  // a moved cursor.
  ASSERT_EQ(om_set_cursor(ed, 0), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  EXPECT_STREQ(om_buffer(ed), "x");
  EXPECT_EQ(om_cursor(ed), 0u);
  EXPECT_EQ(ed->history.index, -1);
  // With nothing to browse, no draft is taken either, so the next real browse still captures its
  // own line.
  EXPECT_EQ(ed->history.draft, nullptr);
}

TEST(HistoryNav, CursorGoesToTheEndWhateverItWas) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"one\ntwo"});
  ASSERT_EQ(om_set_buffer(ed, "draft text"), OM_OK);
  ASSERT_EQ(om_set_cursor(ed, 2), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  expect_line(ed, "one\ntwo");
  ASSERT_EQ(om_set_cursor(ed, 0), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "draft text");
}

// The list can shrink between two steps, so the index has to be bounded against the current length
// before it is used to read an entry.
TEST(HistoryNav, ClampsWhenTheListShrankUnderIt) {
  test_editor ed(history_config(10));
  for (int i = 0; i < 10; ++i) history_add_all(ed, {"e" + std::to_string(i)});
  ASSERT_EQ(om_set_buffer(ed, "draft"), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  expect_line(ed, "e8");
  ASSERT_EQ(ed->history.index, 8);
  ASSERT_EQ(om_history_set_max_len(ed, 3), OM_OK);         // leaves e7, e8, e9
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);  // 7, lowered to 3: the draft
  EXPECT_EQ(ed->history.index, 3);
  expect_line(ed, "draft");
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  // From the draft at 3, one step back is index 2, the newest of the three that are left.
  EXPECT_EQ(ed->history.index, 2);
  expect_line(ed, "e9");
}

TEST(HistoryNav, FailedReservationLeavesTheLine) {
  // The entry was stored under a larger limit; recalling it would pass the current one.
  test_editor ed(history_config(10, 8));
  history_add_all(ed, {"short", "12345678"});
  // The 8-byte entry went in under a limit of 8 and cannot be shown under 6, while "short" and the
  // draft "abc" still fit.
  ed->line.max_len = 6;
  ASSERT_EQ(om_set_buffer(ed, "abc"), OM_OK);
  ASSERT_EQ(om_set_cursor(ed, 1), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  EXPECT_STREQ(om_buffer(ed), "abc");
  EXPECT_EQ(om_cursor(ed), 1u);
  EXPECT_EQ(ed->history.index, 1);  // the position moves even though the text could not
  EXPECT_STREQ(om_last_error(ed), "line exceeds configured maximum length");
  // Because the index moved to 1 despite the failure, this step goes on to 0. If it had stayed
  // behind, the user could never get past an entry that does not fit.
  om_history_nav(&ed->history, &ed->line, &ed->last, -1);
  expect_line(ed, "short");
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);  // failed again, the line keeps "short"
  expect_line(ed, "short");
  // Index 2 equals the length, so this is the draft, which was captured before the first failed
  // step and fits.
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "abc");
}

// A full list turns its ring on every add; browsing sees the entries in their order all the same.
TEST(HistoryNav, WalksATurnedRingInOrder) {
  test_editor ed(history_config(3));
  history_add_all(ed, {"a", "b", "c", "d", "e"});
  ASSERT_NE(ed->history.first, 0);  // c, d, e, from a slot past the start
  ASSERT_EQ(om_set_buffer(ed, "x"), OM_OK);
  const char* const want[] = {"e", "d", "c", "c"};
  for (const char* line : want) {
    om_history_nav(&ed->history, &ed->line, &ed->last, -1);
    expect_line(ed, line);
  }
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "d");
  // An add while browsing drops the oldest: the position now names the next newer entry.
  ASSERT_EQ(om_history_add(ed, "f"), OM_OK);
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "f");
  om_history_nav(&ed->history, &ed->line, &ed->last, +1);
  expect_line(ed, "x");
}

/*
 * Drives the in-memory history list through adds and capacity changes and checks entries, slots
 * and error messages. Three numbers matter throughout: max is the configured capacity, cap the
 * slots allocated so far and len the entries held, with len at most cap and cap at most max. The
 * slots form a ring starting at the oldest entry, which expect_history walks while also checking
 * that unused slots are null. Small tests fix the single rules by hand, a long pseudo-random run
 * compares the ring with a plain vector, and the last test pins down how the slots grow.
 */
#include <string.h>

#include <string>

#include "history/history.h"
#include "history_support.h"

TEST(HistoryList, FullListDropsOldest) {
  test_editor ed(history_config(3));
  history_add_all(ed, {"a", "b", "c"});
  expect_history(ed, {"a", "b", "c"});
  EXPECT_EQ(om_history_add(ed, "d"), OM_OK);
  expect_history(ed, {"b", "c", "d"});
  EXPECT_EQ(om_history_add(ed, "e"), OM_OK);
  expect_history(ed, {"c", "d", "e"});
}

// A line is compared with the newest entry alone, so a, b, a keeps all three. The comparison
// covers the whole text, including what follows an embedded line feed.
TEST(HistoryList, OnlyTheNewestEntryIsDeduplicated) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"a", "a"}, {"a"}},
      {{"a", "b", "a"}, {"a", "b", "a"}},
      {{"a", "", "a"}, {"a"}},     // an ignored empty line does not separate repeats
      {{"ab", "a"}, {"ab", "a"}},  // equal bytes, not a common prefix
      {{"a\nb", "a\nb", "a"}, {"a\nb", "a"}},
  };
  for (const Case& c : cases) {
    test_editor ed(history_config(10));
    history_add_all(ed, c.lines);
    expect_history(ed, c.want);
  }
}

// An empty line counts as success: nothing is stored and no message is set.
TEST(HistoryList, EmptyLineIsIgnoredWithoutMessage) {
  test_editor ed(history_config(10));
  EXPECT_EQ(om_history_add(ed, ""), OM_OK);
  expect_history(ed, {});
  EXPECT_EQ(om_last_error(ed), nullptr);
}

TEST(HistoryList, InvalidArguments) {
  test_editor ed(history_config(10));
  EXPECT_EQ(om_history_add(nullptr, "a"), OM_ERR_INVALID);
  EXPECT_EQ(om_history_add(ed, nullptr), OM_ERR_INVALID);
  EXPECT_EQ(om_history_add_slot(nullptr, "a"), OM_ERR_INVALID);
  // Value initialisation leaves the state pointer null, which gives the slot functions an editor
  // that exists but has no state.
  om_editor stateless{};
  EXPECT_EQ(om_history_add_slot(&stateless, "a"), OM_ERR_INVALID);
  EXPECT_EQ(om_history_set_max_len_slot(nullptr, 5), OM_ERR_INVALID);
  EXPECT_EQ(om_history_set_max_len_slot(&stateless, 5), OM_ERR_INVALID);
  EXPECT_EQ(om_last_error(ed), nullptr);
  expect_history(ed, {});
}

// An entry of exactly 4096 bytes is accepted and one of 4097 refused, and the refusal leaves the
// list as it was.
TEST(HistoryList, LengthLimitIsInclusive) {
  test_editor ed(history_config(10, 4096));
  std::string exact(4096, 'x');
  std::string over(4097, 'x');
  EXPECT_EQ(om_history_add(ed, exact.c_str()), OM_OK);
  expect_history(ed, {exact});
  EXPECT_EQ(om_last_error(ed), nullptr);
  EXPECT_EQ(om_history_add(ed, over.c_str()), OM_ERR_INVALID);
  EXPECT_STREQ(om_last_error(ed), "history entry exceeds configured maximum length");
  expect_history(ed, {exact});

  // The length check comes before the repeat check: an overlong repeat is still an error.
  test_editor small(history_config(10, 3));
  ASSERT_EQ(om_history_add(small, "abc"), OM_OK);
  // Lowering the limit by hand is what makes a stored entry overlong. It also shows that the add
  // reads the limit from the line buffer's max_len at the time of the call.
  small->line.max_len = 2;
  EXPECT_EQ(om_history_add(small, "abc"), OM_ERR_INVALID);
  EXPECT_STREQ(om_last_error(small), "history entry exceeds configured maximum length");
  expect_history(small, {"abc"});
}

// With capacity 0 the add succeeds before it looks at the length: 26 bytes pass a limit of 4
// without a message.
TEST(HistoryList, CapacityZeroStoresNothingAndChecksNothing) {
  test_editor ed(history_config(0, 4));
  EXPECT_EQ(om_history_add(ed, "a"), OM_OK);
  EXPECT_EQ(om_history_add(ed, "far longer than four bytes"), OM_OK);
  EXPECT_EQ(ed->history.entries, nullptr);
  EXPECT_EQ(ed->history.len, 0);
  EXPECT_EQ(om_last_error(ed), nullptr);
}

TEST(HistoryList, ArrayIsAllocatedByTheFirstStoredEntry) {
  test_editor ed(history_config(4));
  EXPECT_EQ(ed->history.entries, nullptr);
  EXPECT_EQ(om_history_add(ed, ""), OM_OK);
  EXPECT_EQ(ed->history.entries, nullptr);  // ignored lines allocate nothing
  EXPECT_EQ(om_history_add(ed, "a"), OM_OK);
  ASSERT_NE(ed->history.entries, nullptr);
  EXPECT_EQ(ed->history.max, 4);
  EXPECT_EQ(ed->history.cap, 4);  // a capacity below the first step is allocated whole
  expect_history(ed, {"a"});
}

TEST(HistoryList, EntriesArePrivateCopies) {
  test_editor ed(history_config(4));
  char line[] = "abc";
  ASSERT_EQ(om_history_add(ed, line), OM_OK);
  // Had the list kept the caller's pointer, this write would show up in the stored entry.
  line[0] = 'X';
  expect_history(ed, {"abc"});
}

// Shrinking to 2 drops a, and growing to 5 does not bring it back. Then d, e and f fill the five
// places, and g pushes out b.
TEST(HistoryList, ShrinkKeepsNewestThenGrowKeepsAll) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"a", "b", "c"});
  EXPECT_EQ(om_history_set_max_len(ed, 2), OM_OK);
  EXPECT_EQ(ed->history.max, 2);
  expect_history(ed, {"b", "c"});
  EXPECT_EQ(om_history_set_max_len(ed, 5), OM_OK);
  EXPECT_EQ(ed->history.max, 5);
  expect_history(ed, {"b", "c"});
  history_add_all(ed, {"d", "e", "f"});
  expect_history(ed, {"b", "c", "d", "e", "f"});
  EXPECT_EQ(om_history_add(ed, "g"), OM_OK);
  expect_history(ed, {"c", "d", "e", "f", "g"});
  EXPECT_EQ(om_last_error(ed), nullptr);
}

TEST(HistoryList, NegativeCapacityIsRejected) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"a", "b"});
  // Comparing this pointer later shows that the refused call left the slot array in place.
  char** before = ed->history.entries;
  EXPECT_EQ(om_history_set_max_len(ed, -1), OM_ERR_INVALID);
  EXPECT_STREQ(om_last_error(ed), "invalid history length");
  EXPECT_EQ(ed->history.entries, before);
  EXPECT_EQ(ed->history.max, 10);
  expect_history(ed, {"a", "b"});
}

TEST(HistoryList, SameCapacityMovesNothing) {
  test_editor ed(history_config(10));
  EXPECT_EQ(om_history_set_max_len(ed, 10), OM_OK);
  EXPECT_EQ(ed->history.entries, nullptr);  // no array before the first entry, and none made now
  history_add_all(ed, {"a"});
  char** before = ed->history.entries;
  EXPECT_EQ(om_history_set_max_len(ed, 10), OM_OK);
  EXPECT_EQ(ed->history.entries, before);
  expect_history(ed, {"a"});
}

// Switching off frees the entries for good: a line added meanwhile is accepted but not kept, and
// switching on again starts from an empty list.
TEST(HistoryList, ZeroSwitchesOffAndNonzeroSwitchesOnEmpty) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"a", "b"});
  EXPECT_EQ(om_history_set_max_len(ed, 0), OM_OK);
  EXPECT_EQ(ed->history.entries, nullptr);
  EXPECT_EQ(ed->history.len, 0);
  EXPECT_EQ(ed->history.max, 0);
  EXPECT_EQ(om_history_add(ed, "c"), OM_OK);
  EXPECT_EQ(ed->history.entries, nullptr);
  EXPECT_EQ(om_history_set_max_len(ed, 10), OM_OK);
  EXPECT_EQ(ed->history.entries, nullptr);  // switching on allocates nothing before an entry
  EXPECT_EQ(ed->history.max, 10);
  expect_history(ed, {});
  history_add_all(ed, {"d"});
  expect_history(ed, {"d"});
}

TEST(HistoryList, CapacityChangeLeavesBrowsingAlone) {
  test_editor ed(history_config(10));
  history_add_all(ed, {"a", "b", "c"});
  // Set by hand to a position that the shrink leaves beyond the end: one entry remains while index
  // stays 2. Code that uses index after a capacity change must allow for that.
  ed->history.index = 2;
  EXPECT_EQ(om_history_set_max_len(ed, 1), OM_OK);
  EXPECT_EQ(ed->history.index, 2);
  expect_history(ed, {"c"});
}

// The ring against a plain model of the list: every add (fresh lines, repeats, empty lines) and
// every capacity change, on rings that have turned any number of times, keeps the newest entries
// in order and the slots outside the ring empty.
TEST(HistoryList, RingKeepsTheModelsEntriesThroughWrapsAndResizes) {
  test_editor ed(history_config(5));
  std::vector<std::string> model;
  int32_t max = 5;
  uint32_t seed = 12345;
  // A linear congruential generator on wrapping 32-bit arithmetic, so each run takes the same
  // steps. The shift discards the low bits, which repeat with short periods.
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    // Out of 100, 4 values change the capacity, 6 add an empty line, 10 draw from three numbers so
    // that repeats are frequent, and 80 draw from a thousand.
    const uint32_t pick = next(100);
    if (pick < 4) {
      // 0 switches off; the others are below, at or above the entries and the slots.
      const int32_t sizes[] = {0, 1, 2, 3, 7, 16, 17, 40};
      max = sizes[next(8)];
      ASSERT_EQ(om_history_set_max_len(ed, max), OM_OK);
      // Keeps the last max lines; with max 0 the range runs to the end and clears the model.
      if (static_cast<int32_t>(model.size()) > max) model.erase(model.begin(), model.end() - max);
    } else {
      std::string line = pick < 10 ? "" : std::to_string(next(pick < 20 ? 3 : 1000));
      ASSERT_EQ(om_history_add(ed, line.c_str()), OM_OK);
      // The model states the add rules in full: nothing is stored when the history is off, the
      // line is empty or it equals the newest entry.
      if (max > 0 && !line.empty() && (model.empty() || model.back() != line)) {
        model.push_back(line);
        if (static_cast<int32_t>(model.size()) > max) model.erase(model.begin());
      }
    }
    expect_history(ed, model);
    // An ASSERT inside expect_history returns from that helper only, so the loop checks for
    // failure itself and stops at the first bad step.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(HistoryList, SlotsGrowByDoublingUpToTheCapacity) {
  test_editor ed(history_config(100000));
  struct Step {
    int adds;
    int32_t cap;
  };
  // The first number is the total of entries so far, not an increment. The 17th entry doubles 16
  // slots to 32, and 1000 entries need six doublings, 16 to 1024.
  const Step steps[] = {{1, 16}, {16, 16}, {17, 32}, {33, 64}, {1000, 1024}};
  int added = 0;
  for (const Step& s : steps) {
    for (; added < s.adds; ++added)
      ASSERT_EQ(om_history_add(ed, std::to_string(added).c_str()), OM_OK);
    EXPECT_EQ(ed->history.cap, s.cap) << s.adds << " entries";
  }
  // Near the capacity the last step is what is left, never more.
  test_editor near(history_config(40));
  // The slots go 16, 32, then 40, since doubling to 64 would pass the capacity. Of the entries 0
  // to 99 the last 40 remain, so the oldest is 60.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(om_history_add(near, std::to_string(i).c_str()), OM_OK);
  EXPECT_EQ(near->history.cap, 40);
  EXPECT_EQ(near->history.len, 40);
  EXPECT_EQ(std::string(om_history_entry(&near->history, 0)), "60");
}

// The history list when memory runs out: the message, the result, and a list that did not move.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "faults.h"
#include "history/history.h"
#include "history/history_support.h"

namespace {

// Checks that a history operation which runs out of memory reports it and leaves its data as it
// was. Each table case builds a fresh editor, stores an unrelated error, runs one operation under
// an armed fault, and then compares message and state with what was recorded beforehand. For the
// list, that record is this snapshot: copies of the entries, plus the array's address and the
// capacity. The address is only compared, never followed, so it may outlive the array.
struct history_snapshot {
  std::vector<std::string> entries;
  char** array;
  int32_t max;
  explicit history_snapshot(om_editor* editor)
      : entries(history_entries(editor)),
        array(editor->state->history.entries),
        max(editor->state->history.max) {}
  void expect_same(om_editor* editor) const {
    expect_history(editor, entries);
    // Equal entries are not enough: an operation that failed after swapping in a new array with
    // the same contents is caught here.
    EXPECT_EQ(editor->state->history.entries, array);
    EXPECT_EQ(editor->state->history.max, max);
  }
};

TEST(HistoryFaults, AddAndResizeReportMemory) {
  struct Case {
    const char* name;
    int32_t max;
    std::vector<std::string> before;
    test_fault_fn fn;
    int32_t (*op)(om_editor*);
    const char* message;
    int32_t raised_to = 0;  // a capacity set after the entries, when not 0
  };
  // Sixteen entries stay well below the capacity of 40, so the next add drops nothing and is
  // expected to need a larger array, which the case makes fail in realloc.
  std::vector<std::string> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back("e" + std::to_string(i));
  const Case cases[] = {
      {"first add allocates the array",
       3,
       {},
       TEST_FAULT_CALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while allocating history"},
      {"the array grows past its first slots", 40, sixteen, TEST_FAULT_REALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while allocating history"},
      {"a turned ring grows after a larger capacity",
       3,
       {"a", "b", "c", "d"},
       TEST_FAULT_CALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while allocating history",
       10},
      {"the copy of the line",
       3,
       {"a", "b"},
       TEST_FAULT_MALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while adding history entry"},
      {"the copy when the list is full",
       3,
       {"a", "b", "c"},
       TEST_FAULT_MALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while adding history entry"},
      {"a capacity below the slots",
       3,
       {"a", "b", "c"},
       TEST_FAULT_CALLOC,
       [](om_editor* e) { return om_history_set_max_len(e, 1); },
       "out of memory while resizing history"},
      {"a capacity below the slots, more entries than it",
       10,
       {"a", "b", "c"},
       TEST_FAULT_CALLOC,
       [](om_editor* e) { return om_history_set_max_len(e, 4); },
       "out of memory while resizing history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(history_config(c.max));
    history_add_all(ed, c.before);
    if (c.raised_to) {
      // Raising the capacity comes after the adds, so with a limit of 3 the entry "a" has already
      // been pushed out by "d" and the ring no longer starts at its first slot. It also comes
      // before the snapshot, which therefore holds the capacity of 10.
      ASSERT_EQ(om_history_set_max_len(ed, c.raised_to), OM_OK);
    }
    history_snapshot before(ed);
    // With another message already in place, the check below passes only if the operation stores
    // its own.
    om_store_error(ed.operator->(), "an earlier failure");
    {
      // The empty plan fails the first matching call once, with ENOMEM. The inner block ends the
      // fault before the list is checked and the operation is retried.
      test_fault_scope fault(c.fn, {});
      EXPECT_EQ(c.op(ed), OM_ERR_NOMEM);
      // Shows that the error came from the injected fault, and that the operation did not call the
      // function again in a way that failed twice.
      EXPECT_EQ(test_fault_fired(c.fn), 1);
    }
    EXPECT_STREQ(om_last_error(ed), c.message);
    before.expect_same(ed);
    EXPECT_EQ(c.op(ed), OM_OK);  // and with memory back it works
  }
}

// A larger capacity is only room to grow into: nothing is allocated, so nothing can fail.
TEST(HistoryFaults, LargerCapacityAllocatesNothing) {
  test_editor ed(history_config(3));
  history_add_all(ed, {"a", "b", "c", "d"});
  test_fault_scope fault(TEST_FAULT_CALLOC, {.times = -1});
  test_fault_scope more(TEST_FAULT_MALLOC, {.times = -1});
  EXPECT_EQ(om_history_set_max_len(ed, 100000), OM_OK);
  // This counts matching calls, not faults, and the plans set no size, so a single request to
  // either allocator would make the sum nonzero.
  EXPECT_EQ(test_fault_calls(TEST_FAULT_CALLOC) + test_fault_calls(TEST_FAULT_MALLOC), 0);
  expect_history(ed, {"b", "c", "d"});
}

// Each failing step of a search stores what ran out, over an earlier failure's message; the
// record keeps what it had.
TEST(HistoryFaults, SearchStepsReportMemory) {
  struct Case {
    const char* name;
    // Null means the operation under test is the start itself, run on a record that was only
    // reset.
    const char* pattern;  // appended and searched before the fault
    test_fault_fn fn;
    test_fault_plan plan;
    int32_t (*op)(om_state*, om_history_search*);
    const char* message;
  };
  const Case cases[] = {
      {"start: the copy of the line",
       nullptr,
       TEST_FAULT_MALLOC,
       {.size = 6},
       [](om_state* st, om_history_search* r) {
         // The size picks out one allocation among several: the line holds "typed", five
         // characters and a terminator, hence 6.
         return om_history_search_start(&st->history, &st->line, &st->last, r);
       },
       "out of memory while starting reverse history search"},
      {"start: the pattern buffer",
       nullptr,
       TEST_FAULT_MALLOC,
       {.size = 32},
       [](om_state* st, om_history_search* r) {
         return om_history_search_start(&st->history, &st->line, &st->last, r);
       },
       "out of memory while starting reverse history search"},
      {"append: the pattern's growth",
       "0123456789012345678901234567890",
       TEST_FAULT_REALLOC,
       {.size = 64},
       [](om_state* st, om_history_search* r) {
         // The pattern already has 31 characters, which with a terminator fill 32 bytes. Two more
         // need 34, so the buffer is expected to grow to 64.
         return om_history_search_append(r, &st->last, "xy", 2);
       },
       "out of memory while growing reverse history search pattern"},
      {"refresh: the prompt",
       "ma",
       TEST_FAULT_MALLOC,
       {.size = 17},
       [](om_state* st, om_history_search* r) {
         // The setup has already refreshed with this same pattern, so the case relies on a second
         // refresh allocating its prompt again.
         return om_history_search_refresh(&st->history, &st->line, &st->last, r, false);
       },
       "out of memory while drawing reverse history search prompt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(history_config(10));
    history_add_all(ed, {"make test", "ls"});
    ASSERT_EQ(om_set_buffer(ed, "typed"), OM_OK);
    om_state* st = ed.operator->();
    om_history_search record;
    // The reset must come first, because search_prompt is read below even when no search was
    // started.
    om_history_search_reset(&record);
    if (c.pattern) {
      ASSERT_EQ(om_history_search_start(&st->history, &st->line, &st->last, &record), OM_OK);
      ASSERT_EQ(om_history_search_append(&record, &st->last, c.pattern, strlen(c.pattern)), OM_OK);
      ASSERT_EQ(om_history_search_refresh(&st->history, &st->line, &st->last, &record, false),
                OM_OK);
    }
    const std::string pattern = c.pattern ? c.pattern : "";
    // The prompt is copied, so the later comparison does not depend on the record's buffer staying
    // untouched.
    const std::string prompt = record.search_prompt ? record.search_prompt : "";
    om_store_error(st, "an earlier failure");
    {
      test_fault_scope fault(c.fn, c.plan);
      EXPECT_NE(c.op(st, &record), OM_OK);
      EXPECT_EQ(test_fault_fired(c.fn), 1);
    }
    EXPECT_STREQ(om_last_error(ed), c.message);
    // A failed start must leave the record not searching, while a failed append or refresh must
    // leave the running search active.
    EXPECT_EQ(record.searching, c.pattern != nullptr);
    if (c.pattern) {
      // In the append case this proves that neither "x" nor "y" was added: the length must still
      // be 31.
      EXPECT_EQ(std::string(record.pattern, record.pattern_len), pattern);
      EXPECT_EQ(std::string(record.search_prompt), prompt);
    }
    om_history_search_release(&record);
  }
}

}  // namespace

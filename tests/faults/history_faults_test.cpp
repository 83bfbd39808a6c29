// The history list when memory runs out: the message, the result, and a list that did not move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults.h"
#include "history/history_support.h"

namespace {

// Makes an allocation fail inside a history operation and checks that the list is exactly what it
// was. The snapshot keeps the entries, the address of their array and the capacity, so swapping in
// a new array before everything had succeeded would be noticed even if the text matched. The same
// operation then runs again with memory available and must succeed.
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
    EXPECT_EQ(editor->state->history.entries, array);
    EXPECT_EQ(editor->state->history.max, max);
  }
};

TEST(HistoryFaults, AddAndResizeReportMemory) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    // Picks which allocation fails: calloc provides the array of entries, malloc the copy of a
    // line.
    test_fault_fn fn;
    int32_t (*op)(om_editor*);
    const char* message;
  };
  const Case cases[] = {
      {"first add allocates the array",
       {},
       TEST_FAULT_CALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while allocating history"},
      {"the copy of the line",
       {"a", "b"},
       TEST_FAULT_MALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while adding history entry"},
      {"the copy when the list is full",
       {"a", "b", "c"},
       TEST_FAULT_MALLOC,
       [](om_editor* e) { return om_history_add(e, "ls"); },
       "out of memory while adding history entry"},
      {"a larger capacity",
       {"a", "b"},
       TEST_FAULT_CALLOC,
       [](om_editor* e) { return om_history_set_max_len(e, 10); },
       "out of memory while resizing history"},
      {"a smaller capacity",
       {"a", "b", "c"},
       TEST_FAULT_CALLOC,
       [](om_editor* e) { return om_history_set_max_len(e, 1); },
       "out of memory while resizing history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_editor ed(history_config(3));
    // Filled before the fault is armed, so these allocations do not use up the plan.
    history_add_all(ed, c.before);
    history_snapshot before(ed);
    {
      test_fault_scope fault(c.fn, {});
      EXPECT_EQ(c.op(ed), OM_ERR_NOMEM);
      EXPECT_EQ(test_fault_fired(c.fn), 1);
    }
    EXPECT_STREQ(om_last_error(ed), c.message);
    // For the full list this shows that the oldest entry, "a", is not dropped before the copy of
    // "ls" exists.
    before.expect_same(ed);
    EXPECT_EQ(c.op(ed), OM_OK);  // and with memory back it works
  }
}

}  // namespace

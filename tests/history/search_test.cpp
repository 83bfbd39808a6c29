/*
 * Exercises the incremental reverse search over an editor's history, calling the search functions
 * directly with no terminal. A search record holds the pattern, the saved line, the match position
 * and the prompt. Start fills it, append, backspace and clear change only the pattern, and a
 * refresh then looks for a match and writes the line and prompt. A search ends by cancel, which
 * puts the saved line back, or by a plain release, which keeps the line shown. The fixture ties
 * one editor to one record and wraps a pattern change and its refresh as a single key press.
 */
#include <string.h>

#include <string>

#include "history/history.h"
#include "history_support.h"

namespace {

// An editor with a history and one search record, released however the test ends.
struct search_fixture {
  test_editor ed;
  // Released in the destructor's body, which runs before the members are destroyed, so the editor
  // still exists at that point.
  om_history_search rec;
  // The line given here is what a search saves at its start and shows again when nothing matches.
  // The entries go in oldest first, so the last one has the highest position.
  explicit search_fixture(const std::vector<std::string>& entries, const char* line = "draft",
                          size_t max_line_len = 4096, int32_t history_max = 10)
      : ed(history_config(history_max, max_line_len)) {
    // The record has no initial values of its own. Resetting it first lets the destructor release
    // it even when a test never starts a search.
    om_history_search_reset(&rec);
    history_add_all(ed, entries);
    // EXPECT, not ASSERT: the ASSERT macros return from the function on failure, which a
    // constructor does not allow.
    EXPECT_EQ(om_set_buffer(ed, line), OM_OK);
  }
  ~search_fixture() { om_history_search_release(&rec); }
  search_fixture(const search_fixture&) = delete;
  search_fixture& operator=(const search_fixture&) = delete;

  // Appends the whole string before one refresh, so "git" is one search and not three. An empty
  // string leaves the pattern as it is and only refreshes.
  int32_t type(const char* bytes) {
    if (om_history_search_append(&rec, &ed->last, bytes, strlen(bytes)) != OM_OK)
      return OM_ERR_FAILED;
    return om_history_search_refresh(&ed->history, &ed->line, &ed->last, &rec, 0);
  }
  // The final 1 asks for the next match after the current one; the 0 passed elsewhere searches for
  // the pattern as it now stands.
  int32_t again() { return om_history_search_refresh(&ed->history, &ed->line, &ed->last, &rec, 1); }
  // Refreshes even if the pattern was already empty, so the line and prompt are checked in that
  // case too.
  int32_t backspace() {
    om_history_search_backspace(&rec);
    return om_history_search_refresh(&ed->history, &ed->line, &ed->last, &rec, 0);
  }
  // The shown line with the cursor at its end, the match position and the prompt.
  void expect(const char* line, int32_t index, const char* prompt) {
    EXPECT_STREQ(om_buffer(ed), line);
    EXPECT_EQ(om_cursor(ed), strlen(line));
    EXPECT_EQ(rec.match_index, index);
    // The flag and the position must agree: found exactly when the position is not -1.
    EXPECT_EQ(rec.match_found, index >= 0 ? 1 : 0);
    EXPECT_STREQ(rec.search_prompt, prompt);
    expect_buffer_valid(ed);
  }
};

// The state of a record that owns nothing: both strings and the prompt are null and the position
// is -1. Reset, release and cancel all have to end here.
void expect_reset(const om_history_search& rec) {
  EXPECT_EQ(rec.searching, 0);
  EXPECT_EQ(rec.saved_line, nullptr);
  EXPECT_EQ(rec.pattern, nullptr);
  EXPECT_EQ(rec.pattern_len, 0u);
  EXPECT_EQ(rec.pattern_cap, 0u);
  EXPECT_EQ(rec.match_index, -1);
  EXPECT_EQ(rec.match_found, 0);
  EXPECT_EQ(rec.search_prompt, nullptr);
}

// Positions 0, 1 and 2. "git" matches at 0 and 2 but not at 1, so a repeated search has to skip an
// entry.
const std::vector<std::string> git_history = {"git status", "ls -l", "git log"};

}  // namespace

TEST(HistorySearch, RepeatedSearchStepsOlderThenWraps) {
  search_fixture f(git_history);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  EXPECT_EQ(f.rec.searching, 1);
  // The empty pattern matches any entry, so starting a search already shows the newest one.
  f.expect("git log", 2, "(r-search)`': ");
  ASSERT_EQ(f.type("g"), OM_OK);
  f.expect("git log", 2, "(r-search)`g': ");
  ASSERT_EQ(f.again(), OM_OK);
  f.expect("git status", 0, "(r-search)`g': ");
  ASSERT_EQ(f.again(), OM_OK);
  // Nothing older than position 0 is left, so the search wraps round to the newest match.
  f.expect("git log", 2, "(r-search)`g': ");
  expect_history(f.ed, git_history);
}

TEST(HistorySearch, WrapOrderIsOlderThenNewerThenCurrent) {
  search_fixture f({"x0", "x1", "y2", "x3", "x4"});
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("x"), OM_OK);
  // "x" matches 0, 1, 3 and 4, and typing it stops at 4. Repeats go down through 3, 1 and 0,
  // passing y2 at 2, then wrap to 4 and go down to 3 again.
  const int32_t want[] = {3, 1, 0, 4, 3};
  for (int32_t index : want) {
    ASSERT_EQ(f.again(), OM_OK);
    EXPECT_EQ(f.rec.match_index, index);
  }
}

TEST(HistorySearch, SingleMatchStaysOnRepeat) {
  search_fixture f(git_history);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("ls"), OM_OK);
  f.expect("ls -l", 1, "(r-search)`ls': ");
  // Neither position 0 nor 2 contains "ls", so the search comes round to the current entry and
  // accepts it instead of reporting a failure.
  ASSERT_EQ(f.again(), OM_OK);
  f.expect("ls -l", 1, "(r-search)`ls': ");
}

TEST(HistorySearch, NoMatchShowsTheSavedLine) {
  search_fixture f(git_history, "my line");
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("z"), OM_OK);
  // A failure does not leave the last match on screen: the line goes back to the saved one and the
  // prompt changes to "(failed)".
  f.expect("my line", -1, "(failed)`z': ");
  // A repeat after a failure searches from the newest entry, here one a callback added.
  history_add_all(f.ed, {"old z", "mid", "new z"});
  ASSERT_EQ(f.again(), OM_OK);
  // The list now has six entries, with "old z" at 3 and "new z" at 5; starting from the newest
  // gives 5.
  f.expect("new z", 5, "(r-search)`z': ");
}

TEST(HistorySearch, ChangingThePatternSearchesFromTheNewestAgain) {
  search_fixture f(git_history);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("git"), OM_OK);
  ASSERT_EQ(f.again(), OM_OK);
  f.expect("git status", 0, "(r-search)`git': ");
  // The entry shown, "git status", also contains "git ", yet the longer pattern moves to "git
  // log": after a repeat, a pattern change does not hold on to the current match.
  ASSERT_EQ(f.type(" "), OM_OK);
  f.expect("git log", 2, "(r-search)`git ': ");
}

// A longer pattern goes on from where the shorter one stood, and a failed one stays failed, yet
// every step finds what a scan from the newest entry finds: after Ctrl-R steps, a typed character
// searches from the newest again; an entry added between keys is seen by the next one.
TEST(HistorySearch, NarrowingFindsWhatAFullScanFinds) {
  enum op {
    type,
    again,
    back,
    clear,
    add
  };
  // The index is the match expected after the step, with -1 for none. For an add step it is not
  // checked.
  struct Step {
    op what;
    const char* text;
    int32_t index;
  };
  struct Case {
    const char* name;
    std::vector<std::string> history;
    std::vector<Step> steps;
  };
  const std::vector<std::string> git = {"git status", "ls -l", "git log", "make", "git push"};
  // The last case, traced: "a" finds a3 at 2. Adding c4 drops a1, leaving b2, a3, c4, so "a1"
  // finds nothing. Adding a1 drops b2, leaving a3, c4, a1, and the next refresh finds it at 2.
  const Case cases[] = {
      {"narrowing down to an older entry",
       git,
       {{type, "g", 4}, {type, "it", 4}, {type, " ", 4}, {type, "l", 2}, {type, "o", 2}}},
      {"a character after Ctrl-R starts from the newest",
       git,
       {{type, "git", 4}, {again, "", 2}, {again, "", 0}, {type, " ", 4}, {again, "", 2}}},
      {"failed stays failed, and comes back on Backspace",
       git,
       {{type, "git l", 2},
        {type, "x", -1},
        {type, "yz", -1},
        {back, "", -1},
        {back, "", -1},
        {back, "", 2},
        {back, "", 4}}},
      {"Ctrl-U starts over",
       git,
       {{type, "ls", 1}, {type, "q", -1}, {clear, "", 4}, {type, "st", 0}}},
      {"an entry added while failed is found by the next key",
       git,
       {{type, "zz", -1}, {add, "zzz top", -1}, {type, "z", 5}, {type, " ", 5}}},
      {"an entry added above the match is found by the next key",
       git,
       {{type, "git", 4}, {again, "", 2}, {add, "git new", 2}, {type, " ", 5}}},
      {"Ctrl-R after a failure looks again",
       git,
       {{type, "mq", -1}, {add, "mq", -1}, {again, "", 5}}},
      // Capacity 3: the ring has turned, and the positions have moved under the bound.
      {"a full list that turns between keys",
       {"a1", "b2", "a3"},
       {{type, "a", 2}, {add, "c4", 1}, {type, "1", -1}, {add, "a1", -1}, {type, "", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last case has three entries; a limit of 3 makes its list full from the start, so
    // each add drops the oldest.
    search_fixture f(c.history, "draft", 4096, c.history.size() == 3 ? 3 : 10);
    ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
    int n = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(n++);
      switch (s.what) {
      case type:
        ASSERT_EQ(f.type(s.text), OM_OK);
        break;
      case again:
        ASSERT_EQ(f.again(), OM_OK);
        break;
      case back:
        ASSERT_EQ(f.backspace(), OM_OK);
        break;
      case clear:
        om_history_search_clear_pattern(&f.rec);
        // Clearing changes the pattern alone, so the refresh is needed before the position and
        // line can be checked.
        ASSERT_EQ(om_history_search_refresh(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec, 0),
                  OM_OK);
        break;
      case add:
        ASSERT_EQ(om_history_add(f.ed, s.text), OM_OK);
        // Applies to the step loop, not the switch, so the checks below are skipped: the record
        // still describes the list before the add.
        continue;  // a binding's change is seen at the next key
      }
      EXPECT_EQ(f.rec.match_index, s.index);
      // Read again at each step, because an add to a full list shifts the positions and the match
      // index refers to the list as it is now.
      const std::vector<std::string> now = history_entries(f.ed);
      EXPECT_STREQ(om_buffer(f.ed), s.index >= 0 ? now[s.index].c_str() : "draft");
    }
  }
}

TEST(HistorySearch, EmptyHistoryFails) {
  search_fixture f({}, "typed");
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  // A start with nothing to find still succeeds and leaves a running search; only the prompt and
  // position show the failure.
  f.expect("typed", -1, "(failed)`': ");
  ASSERT_EQ(f.again(), OM_OK);
  f.expect("typed", -1, "(failed)`': ");
}

TEST(HistorySearch, MatchesBytesCaseSensitivelyAcrossNewlines) {
  struct Case {
    const char* pattern;
    const char* line;
    int32_t index;
  };
  const Case cases[] = {
      {"LS", "draft", -1},
      {"ls", "ls -l", 1},
      {"one\ntw", "one\ntwo", 2},
      {"\xC3", "caf\xC3\xA9", 3},  // half a character still matches its bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    search_fixture f({"git status", "ls -l", "one\ntwo", "caf\xC3\xA9"});
    ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
    ASSERT_EQ(f.type(c.pattern), OM_OK);
    EXPECT_STREQ(om_buffer(f.ed), c.line);
    EXPECT_EQ(f.rec.match_index, c.index);
  }
}

TEST(HistorySearch, BackspaceRemovesOneCluster) {
  struct Case {
    const char* pattern;
    const char* after;
  };
  const Case cases[] = {
      {"ab", "a"},
      {"a\xC3\xA9", "a"},            // e-acute, two bytes
      {"ae\xCC\x81", "a"},           // e and a combining acute, three bytes
      {"\xC3\xA9\x80", "\xC3\xA9"},  // a lone continuation byte is a cluster of its own
      {"x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    search_fixture f({"a", "b"});
    ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
    ASSERT_EQ(om_history_search_append(&f.rec, &f.ed->last, c.pattern, strlen(c.pattern)), OM_OK);
    om_history_search_backspace(&f.rec);
    // Checked without a refresh, since only the pattern's bytes matter here. "ae" with the
    // combining accent is four bytes; one backspace takes off three and leaves "a".
    EXPECT_EQ(std::string(f.rec.pattern, f.rec.pattern_len), c.after);
    // The pattern is also read as a C string, so the terminator has to move back with the length.
    EXPECT_EQ(f.rec.pattern[f.rec.pattern_len], '\0');
  }
}

TEST(HistorySearch, BackspaceOnEmptyPatternShowsTheNewest) {
  search_fixture f(git_history);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("ls"), OM_OK);
  ASSERT_EQ(f.backspace(), OM_OK);
  ASSERT_EQ(f.backspace(), OM_OK);
  // Two backspaces empty "ls"; this third one finds a length of 0 and must leave it there.
  ASSERT_EQ(f.backspace(), OM_OK);
  EXPECT_EQ(f.rec.pattern_len, 0u);
  f.expect("git log", 2, "(r-search)`': ");
}

TEST(HistorySearch, PatternGrowsByDoubling) {
  search_fixture f({"a"});
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  EXPECT_EQ(f.rec.pattern_cap, 32u);
  std::string typed;
  for (int i = 0; i < 100; ++i) {
    typed += static_cast<char>('a' + i % 26);
    ASSERT_EQ(om_history_search_append(&f.rec, &f.ed->last, &typed.back(), 1), OM_OK);
    size_t units = f.rec.pattern_cap / 32;
    EXPECT_EQ(f.rec.pattern_cap % 32, 0u);
    // A power of two has a single bit set, so this is zero only if the capacity is 32 times a
    // power of two: 32, 64, 128.
    EXPECT_EQ(units & (units - 1), 0u) << f.rec.pattern_cap;
    // The extra byte is for the terminator.
    EXPECT_GE(f.rec.pattern_cap, f.rec.pattern_len + 1);
  }
  // 100 characters and the terminator need 101 bytes, which is more than 64 and so takes a second
  // doubling.
  EXPECT_EQ(f.rec.pattern_cap, 128u);
  // Built without a length, so it also proves that the terminator stands right after the last
  // character.
  EXPECT_EQ(std::string(f.rec.pattern), typed);
  ASSERT_EQ(om_history_search_refresh(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec, 0), OM_OK);
  EXPECT_EQ(std::string(f.rec.search_prompt), "(failed)`" + typed + "': ");
  // A count that would wrap the size arithmetic fails and leaves the pattern alone.
  EXPECT_EQ(om_history_search_append(&f.rec, &f.ed->last, "x", SIZE_MAX), OM_ERR_FAILED);
  EXPECT_EQ(std::string(f.rec.pattern, f.rec.pattern_len), typed);
}

TEST(HistorySearch, CancelRestoresTheLineWithTheCursorAtItsEnd) {
  search_fixture f(git_history, "before");
  // Placed away from the end, so that the cursor at 6 after the cancel shows that the old position
  // is not restored.
  ASSERT_EQ(om_set_cursor(f.ed, 2), OM_OK);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("git"), OM_OK);
  EXPECT_EQ(om_history_search_cancel(&f.ed->line, &f.ed->last, &f.rec), OM_OK);
  EXPECT_STREQ(om_buffer(f.ed), "before");
  EXPECT_EQ(om_cursor(f.ed), 6u);
  expect_reset(f.rec);
  // Not searching: nothing to restore.
  ASSERT_EQ(om_set_buffer(f.ed, "later"), OM_OK);
  EXPECT_EQ(om_history_search_cancel(&f.ed->line, &f.ed->last, &f.rec), OM_OK);
  EXPECT_STREQ(om_buffer(f.ed), "later");
}

TEST(HistorySearch, AcceptKeepsTheMatchAndTheList) {
  search_fixture f(git_history, "before");
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("ls"), OM_OK);
  // Accepting needs no call of its own: the refresh has already written the match into the line,
  // so releasing the record is enough.
  om_history_search_release(&f.rec);
  EXPECT_STREQ(om_buffer(f.ed), "ls -l");
  expect_reset(f.rec);
  expect_history(f.ed, git_history);
  EXPECT_EQ(om_last_error(f.ed), nullptr);
}

TEST(HistorySearch, StartWhileSearchingRepeats) {
  search_fixture f(git_history);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("git"), OM_OK);
  // Borrowed for the comparison below; the record still owns it. Saving the line again at the
  // second start would store the match in place of "draft".
  char* saved = f.rec.saved_line;
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  // The second start acts as a repeat, moving from "git log" at 2 to the older match at 0.
  f.expect("git status", 0, "(r-search)`git': ");
  EXPECT_EQ(f.rec.saved_line, saved);  // the line from before the search is kept
}

TEST(HistorySearch, RefreshNeedsASearchAndCancelReleasesWhateverHappens) {
  search_fixture f(git_history, "line");
  EXPECT_EQ(om_history_search_refresh(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec, false),
            OM_ERR_FAILED);  // not searching
  // The failed refresh must not half start a search, so the record is still in its reset state.
  expect_reset(f.rec);
  EXPECT_STREQ(om_buffer(f.ed), "line");
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  // A cancel that cannot put the saved line back still releases the record.
  f.ed->line.max_len = 2;
  EXPECT_EQ(om_history_search_cancel(&f.ed->line, &f.ed->last, &f.rec), OM_ERR_FAILED);
  // The saved "line" needs 4 bytes and the limit is 2, so the match shown since the start stays in
  // the buffer.
  EXPECT_STREQ(om_buffer(f.ed), "git log");
  expect_reset(f.rec);
}

TEST(HistorySearch, FailedReservationKeepsLineAndPrompt) {
  // Entries stored under a larger limit no longer fit the line once the limit is lowered.
  search_fixture f({"short", "a much longer entry"}, "x", 64);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("short"), OM_OK);
  f.ed->line.max_len = 8;
  // Called on the record directly, with no refresh between them, so the five steps empty the
  // pattern first. A refresh at "shor" would only find "short" again.
  om_history_search_backspace(&f.rec);
  om_history_search_backspace(&f.rec);
  om_history_search_backspace(&f.rec);
  om_history_search_backspace(&f.rec);
  om_history_search_backspace(&f.rec);
  // The empty pattern selects the newest entry, 19 bytes long against a limit of 8, so the line
  // cannot take it.
  EXPECT_EQ(om_history_search_refresh(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec, 0),
            OM_ERR_FAILED);
  EXPECT_STREQ(om_buffer(f.ed), "short");
  // The prompt still names the old pattern although the pattern is now empty: line and prompt
  // change together or not at all.
  EXPECT_STREQ(f.rec.search_prompt, "(r-search)`short': ");
  EXPECT_EQ(f.rec.match_index, 1);  // the match fields move even though the line could not
  EXPECT_STREQ(om_last_error(f.ed), "line exceeds configured maximum length");
}

TEST(HistorySearch, FailedCancelKeepsTheMatchAndReleases) {
  search_fixture f({"ok"}, "a long saved line", 64);
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  f.ed->line.max_len = 4;
  EXPECT_EQ(om_history_search_cancel(&f.ed->line, &f.ed->last, &f.rec), OM_ERR_FAILED);
  EXPECT_STREQ(om_buffer(f.ed), "ok");
  expect_reset(f.rec);
}

TEST(HistorySearch, MatchPastAShrunkListCountsAsNoMatch) {
  search_fixture f({"a0", "a1", "a2", "a3", "a4"}, "before");
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("a"), OM_OK);
  ASSERT_EQ(f.rec.match_index, 4);
  // A callback replaces the list with a two-slot one holding one entry that does not match;
  // the old position lies past the array, so only the bounds check keeps this from reading it.
  ASSERT_EQ(om_history_set_max_len(f.ed, 0), OM_OK);
  ASSERT_EQ(om_history_set_max_len(f.ed, 2), OM_OK);
  history_add_all(f.ed, {"b"});
  ASSERT_EQ(f.again(), OM_OK);
  // The only entry, "b", does not contain "a", so the saved line comes back.
  f.expect("before", -1, "(failed)`a': ");
}

TEST(HistorySearch, MatchInsideAShrunkListIsFoundBelowIt) {
  search_fixture f({"a0", "b1", "a2", "b3", "a4"});
  ASSERT_EQ(om_history_search_start(&f.ed->history, &f.ed->line, &f.ed->last, &f.rec), OM_OK);
  ASSERT_EQ(f.type("a"), OM_OK);
  ASSERT_EQ(f.rec.match_index, 4);
  ASSERT_EQ(om_history_set_max_len(f.ed, 3), OM_OK);  // a2, b3, a4: position 4 is gone
  ASSERT_EQ(f.again(), OM_OK);
  // Still the same entry, now at position 2. Had the old position been valid, the repeat would
  // have moved on to a2; because it is out of range, the search starts from the newest.
  f.expect("a4", 2, "(r-search)`a': ");
}

namespace {

// The pattern comes from the keyboard and is drawn as part of the prompt: controls in it must not
// reach the terminal raw.
TEST(SearchPrompt, ControlsInThePatternAreShownInert) {
  test_editor ed;
  // The literal is split because a hex escape takes every hex digit that follows: "\x9b1" would be
  // read as one escape. The two bytes are the UTF-8 form of the control character U+009B.
  ASSERT_EQ(om_history_add(ed,
                           "x\xc2\x9b"
                           "1y"),
            OM_OK);
  om_history_search record;
  om_history_search_reset(&record);
  ASSERT_EQ(om_history_search_start(&ed->history, &ed->line, &ed->last, &record), OM_OK);
  // Three bytes: two for the control character and one for the digit.
  ASSERT_EQ(om_history_search_append(&record, &ed->last,
                                     "\xc2\x9b"
                                     "1",
                                     3),
            OM_OK);
  ASSERT_EQ(om_history_search_refresh(&ed->history, &ed->line, &ed->last, &record, 0), OM_OK);
  EXPECT_EQ(record.match_index, 0);  // matching still uses the pattern's own bytes
  // The control appears as its code point in plain characters, not as its two bytes.
  EXPECT_STREQ(record.search_prompt, "(r-search)`<9B>1': ");
  om_history_search_release(&record);
}

}  // namespace

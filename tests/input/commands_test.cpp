// Reverse search, bracketed paste and row and history motion, driven through om_readline.
#include <pthread.h>

#include "input/input.h"
#include "input/readline_session.h"
#include "support/keys.h"

namespace {

using std::chrono::milliseconds;

void add_history(om_editor* ed, std::initializer_list<const char*> lines) {
  for (const char* l : lines) ASSERT_EQ(om_history_add(ed, l), OM_OK);
}

}  // namespace

TEST(Search, CtrlRFindsAndEnterReturnsTheMatch) {
  readline_session s;
  add_history(s.ed, {"alpha", "beta", "alpine"});
  s.start();
  s.type(CTRL_R);
  ASSERT_TRUE(s.wait_row(0, "(r-search)`': alpine")) << s.screen.dump();
  s.type("al");
  ASSERT_TRUE(s.wait_row(0, "(r-search)`al': alpine")) << s.screen.dump();
  s.type(CTRL_R);
  ASSERT_TRUE(s.wait_row(0, "(r-search)`al': alpha")) << s.screen.dump();
  s.type(LEFT DELETE CTRL_A TAB);  // cursor keys, Delete, Ctrl-A and Tab do nothing in a search
  s.pump(150);
  EXPECT_EQ(s.screen.row(0), "(r-search)`al': alpha");
  s.type(BACKSPACE);
  ASSERT_TRUE(s.wait_row(0, "(r-search)`a': alpine")) << s.screen.dump();
  s.type("lz");
  ASSERT_TRUE(s.wait_row(0, "(failed)`alz':")) << s.screen.dump();
  s.type(CTRL_U);  // Ctrl-U empties the pattern
  ASSERT_TRUE(s.wait_row(0, "(r-search)`': alpine")) << s.screen.dump();
  s.type("ph\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "alpha");
  EXPECT_EQ(s.screen.row(0), "> alpha");  // the last frame has the readline's own prompt
}

TEST(Search, CtrlGAndEscBringBackTheLine) {
  for (const char* cancel : {CTRL_G, ESC}) {
    SCOPED_TRACE(testing::PrintToString(cancel));
    readline_session s;
    add_history(s.ed, {"alpha", "beta"});
    s.start();
    s.type("xyz" CTRL_R "be");
    ASSERT_TRUE(s.wait_row(0, "(r-search)`be': beta")) << s.screen.dump();
    s.type(cancel);
    ASSERT_TRUE(s.wait_row(0, "> xyz")) << s.screen.dump();
    s.type("!\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), "xyz!");  // editing goes on in the normal table
  }
}

namespace {

// A readline over "q" in a search for "al" that found "alpha" in the history.
struct searching_session : readline_session {
  searching_session() { add_history(ed, {"alpha"}); }
  // Starts the readline and types the search: true once the match shows.
  bool search() {
    start();
    type("q" CTRL_R "al");
    return wait_row(0, "(r-search)`al': alpha");
  }
};

}  // namespace

TEST(Search, EndingsDuringASearch) {
  test_sigint_ignored ignore;
  {
    SCOPED_TRACE("interrupt");
    searching_session s;
    ASSERT_TRUE(s.search());
    s.type(CTRL_C);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_INTERRUPTED);
    s.expect_terminal_restored();
  }
  {
    SCOPED_TRACE("cancel request restores the line");
    searching_session s;
    ASSERT_EQ(om_bind_key(
                  s.ed, OM_KEY_F2,
                  [](om_editor* e, int32_t, void*, int32_t*) -> int32_t {
                    return om_cancel(e) == OM_OK ? 0 : 1;
                  },
                  nullptr),
              OM_OK);
    ASSERT_TRUE(s.search());
    s.type(F2);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_CANCELLED);
    EXPECT_EQ(s.screen.row(0), "> q");
  }
  {
    SCOPED_TRACE("a paste in a search is its pattern's, line breaks and controls left out");
    readline_session s;
    add_history(s.ed, {"a\nb", "xab1", "zzz"});
    s.start();
    s.type(CTRL_R PASTE_BEGIN
           "a\r\x15"
           "b" PASTE_END);  // the CR does not take the line found
    ASSERT_TRUE(s.wait_row(0, "(r-search)`ab': xab1")) << s.screen.dump();
    s.pump(150);
    EXPECT_FALSE(s.done);
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), "xab1");
    EXPECT_FALSE(s.ed->io.paste_on);
  }
}

// A character that would make the pattern longer than the line may be is dropped with the
// line's own message; the search and the readline go on.
TEST(Search, OverLongPatternDropsTheCharacter) {
  readline_session s(session_config(2));
  add_history(s.ed, {"ab", "cd"});
  s.start();
  s.type(CTRL_R "ab");
  ASSERT_TRUE(s.wait_row(0, "(r-search)`ab': ab")) << s.screen.dump();
  s.type("c");
  s.pump(150);
  EXPECT_EQ(s.screen.row(0), "(r-search)`ab': ab");
  EXPECT_FALSE(s.done);
  s.type(BACKSPACE "\xc3\xa9");  // two bytes after one: also too long
  s.pump(150);
  EXPECT_EQ(s.screen.row(0), "(r-search)`a': ab");
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "ab");
  EXPECT_STREQ(om_last_error(s.ed), "line exceeds configured maximum length");
}

TEST(Paste, TextIsInsertedLiterally) {
  readline_session s;
  s.start();
  s.type("<" PASTE_BEGIN "a\rb" CTRL_C CTRL_D TAB UP "\r\n" PASTE_BEGIN "\xc3\xa9" PASTE_END ">");
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "<a\nb" CTRL_C CTRL_D TAB UP "\n\n" PASTE_BEGIN "\xc3\xa9>");
}

TEST(Paste, GroupThatDoesNotFitIsDroppedWhole) {
  readline_session s(session_config(5));
  s.start();
  s.type("abc" PASTE_BEGIN "\xe2\x82\xacx" PASTE_END
         "\r");  // the euro sign needs 3 bytes, 2 are left
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "abcx");
  EXPECT_EQ(om_last_error(s.ed), nullptr);  // dropped without a message
}

TEST(Paste, LargerThanTheLineKeepsWhatFits) {
  readline_session s(session_config(10));
  s.start();
  s.type(PASTE_BEGIN + std::string(4000, 'x') + PASTE_END "\r");
  ASSERT_TRUE(s.finish(20000));
  EXPECT_EQ(s.result(), std::string(10, 'x'));
}

TEST(Paste, WithoutEndMarkerStaysAPaste) {
  readline_session s;
  std::atomic<int> ticks{0};
  ASSERT_EQ(om_set_idle_callback(
                s.ed, [](om_editor*, void* u) { ++*static_cast<std::atomic<int>*>(u); }, &ticks),
            OM_OK);
  s.start();
  s.type(PASTE_BEGIN "abc");
  ASSERT_TRUE(s.wait_row(0, "> abc"));
  int before = ticks;
  s.pump(400);
  EXPECT_GE(ticks - before, 2);  // idle ticks go on inside the paste
  s.type("\r");                  // text, not Enter
  s.pump(150);
  EXPECT_FALSE(s.done);
  s.type(PASTE_END "\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "abc\n");
}

namespace {

void on_signal(int) {}

}  // namespace

// A paste whose end marker never comes (a dropped connection, a stray begin marker) must not
// leave every later key taken as text. This one waits the 3 seconds out: in quiet, and with a
// signal cutting the wait short every 5 ms, as a host's timer may.
TEST(Paste, SilentForThreeSecondsEndsAsIfItsEndMarkerCame) {
  test_signal_scope on(SIGUSR1, on_signal);  // no SA_RESTART: every wait fails with EINTR
  for (bool signalled : {false, true}) {
    SCOPED_TRACE(signalled ? "signals every 5 ms" : "quiet");
    readline_session s;
    s.start();
    // Signals to the readline's thread until stopped, and stopped before that thread may end.
    struct storm {
      std::atomic<bool> done{false};
      std::thread thread;
      void stop() {
        done = true;
        if (thread.joinable()) thread.join();
      }
      ~storm() { stop(); }
    } signals;
    signals.thread = std::thread([&] {
      while (signalled && !signals.done) {
        pthread_kill(s.thread.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    s.type(PASTE_BEGIN "ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    s.pump(1000);   // a paste that stalls for a moment is still one
    s.type("\rc");  // a line break and c
    ASSERT_TRUE(s.wait_row(1, "  c")) << s.screen.dump();
    s.pump(3300);
    signals.stop();
    s.type(BACKSPACE "X\r");  // keys again: Backspace edits, Enter accepts
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), "ab\nX");
    s.expect_terminal_restored();
  }
}

TEST(Paste, LongPasteEndsWithTheWholeLineOnScreen) {
  readline_session s(session_config(), 80, 60);
  s.start();
  std::string text;
  for (int i = 0; i < 4000; ++i) text += static_cast<char>('a' + i % 26);
  s.type(PASTE_BEGIN + text + PASTE_END);
  // Every row past the prompt's is indented by its 2 columns; where a row breaks is the layout's.
  auto shown = [&] {
    std::string all;
    for (int r = 0; r < s.screen.rows; ++r) {
      std::string row = s.screen.row(r);
      if (row.size() > 2) all += row.substr(2);
    }
    return all;
  };
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown() != text && std::chrono::steady_clock::now() < end) s.pump(50);
  EXPECT_EQ(shown(), text) << s.screen.dump();
  EXPECT_EQ(s.screen.row(0), "> " + text.substr(0, 78));
  s.type("\r");
  ASSERT_TRUE(s.finish(20000));
  EXPECT_EQ(s.result(), text);
}

TEST(Motion, UpAndDownMoveBetweenRowsBeforeHistory) {
  readline_session s;
  add_history(s.ed, {"old"});
  s.start();
  s.type("first\nsecond");
  ASSERT_TRUE(s.wait_row(1, "  second")) << s.screen.dump();
  EXPECT_EQ(s.screen.cursor_row(), 1);
  s.type(UP);  // to the first row; the history is not touched
  s.pump(150);
  EXPECT_EQ(s.screen.cursor_row(), 0);
  EXPECT_EQ(s.screen.row(0), "> first");
  s.type(UP);  // on the first row, not at the end of the text: nothing
  s.pump(150);
  EXPECT_EQ(s.screen.row(0), "> first");
  s.type(DOWN);
  s.pump(150);
  EXPECT_EQ(s.screen.cursor_row(), 1);
  s.type(DOWN);  // last row, not browsing: nothing
  s.pump(150);
  EXPECT_EQ(s.screen.row(1), "  second");
  s.type(CTRL_E UP);  // at the end of the text the first Up still moves up a row
  s.pump(150);
  EXPECT_EQ(s.screen.cursor_row(), 0);
  EXPECT_EQ(s.screen.row(1), "  second");
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "first\nsecond");
}

// A recalled entry of several rows can be passed: while it is shown, Up on its first row goes to
// the older entry and Down on its last row to the newer one. The line being typed keeps the rule
// that Up browses only from the end of its text.
TEST(Motion, UpAndDownPassARecalledEntryOfSeveralRows) {
  struct Case {
    const char* name;
    std::vector<const char*> history;
    const char* typed;
    std::vector<const char*> keys;
    const char* result;
    int cursor_row;  // where the cursor stands before Enter
  };
  const Case cases[] = {
      {"Up, Up, Up", {"one", "two\nthree"}, "dr", {UP, UP, UP}, "one", 0},
      {"Ctrl-A, then Up", {"one", "two\nthree"}, "dr", {UP, CTRL_A, UP}, "one", 0},
      {"the oldest stays", {"one", "two\nthree"}, "dr", {UP, UP, UP, UP}, "one", 0},
      {"Down comes back to the last row",
       {"one", "two\nthree"},
       "dr",
       {UP, UP, UP, DOWN},
       "two\nthree",
       1},
      {"then Up moves a row first",
       {"one", "two\nthree"},
       "dr",
       {UP, UP, UP, DOWN, UP},
       "two\nthree",
       0},
      {"Down on the first row moves a row",
       {"one", "two\nthree"},
       "dr",
       {UP, CTRL_A, DOWN},
       "two\nthree",
       1},
      {"Down on the last row goes newer", {"one", "two\nthree"}, "dr", {UP, DOWN}, "dr", 0},
      {"an older entry of several rows", {"a\nb\nc", "d"}, "", {UP, UP, UP, UP}, "a\nb\nc", 0},
      {"a recalled row left of its end", {"one", "two"}, "dr", {UP, CTRL_B, UP}, "one", 0},
      {"the typed line: not from its first row", {"one"}, "a\nb", {CTRL_A, UP}, "a\nb", 0},
      {"back on the draft: the typed line's rule",
       {"one", "two"},
       "x\ny",
       {UP, DOWN, CTRL_A, UP},
       "x\ny",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    for (const char* h : c.history) ASSERT_EQ(om_history_add(s.ed, h), OM_OK);
    s.start();
    s.type(c.typed);
    s.pump(60);
    for (const char* k : c.keys) {
      s.type(k);
      s.pump(60);
    }
    EXPECT_EQ(s.screen.cursor_row(), c.cursor_row) << s.screen.dump();
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), c.result);
  }
}

TEST(Motion, HistoryBrowsing) {
  readline_session s;
  add_history(s.ed, {"old one", "old two"});
  s.start();
  s.type("dra");
  ASSERT_TRUE(s.wait_row(0, "> dra"));
  s.type(UP);
  ASSERT_TRUE(s.wait_row(0, "> old two")) << s.screen.dump();
  s.type(UP);
  ASSERT_TRUE(s.wait_row(0, "> old one")) << s.screen.dump();
  s.type(DOWN);
  ASSERT_TRUE(s.wait_row(0, "> old two")) << s.screen.dump();
  s.type(DOWN);
  ASSERT_TRUE(s.wait_row(0, "> dra")) << s.screen.dump();  // the draft comes back
  s.type(DOWN);                                            // not browsing: nothing
  s.pump(150);
  EXPECT_EQ(s.screen.row(0), "> dra");
  s.type(CTRL_B UP);  // the cursor is not at the end: no history
  s.pump(150);
  EXPECT_EQ(s.screen.row(0), "> dra");
  s.type(UP CTRL_E UP "\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "old two");
  EXPECT_EQ(s.ed->history.index, -1);
  EXPECT_EQ(s.ed->history.draft, nullptr);
}

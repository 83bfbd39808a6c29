// The editing loop on a pseudo-terminal when its descriptor calls or its memory fail mid-line:
// every ending restores the terminal, and a line is returned only when it was accepted whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "faults.h"
#include "input/input.h"
#include "input/readline_session.h"

namespace {

using std::chrono::milliseconds;

// The readline ended in an error with the terminal's modes as they were before. Bracketed paste
// is checked off only where writes still reach the terminal.
void expect_error_ending(readline_session& s, const char* message, bool writes_work = true) {
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_ERROR);
  EXPECT_EQ(s.line, nullptr);
  if (message) {
    EXPECT_STREQ(om_last_error(s.ed), message);
  }
  test_fault_disarm_all();
  if (writes_work) {
    s.expect_terminal_restored();
  } else {
    termios after;
    ASSERT_EQ(tcgetattr(s.pty.slave, &after), 0);
    EXPECT_TRUE(test_same_modes(after, s.before));
    EXPECT_EQ(s.ed->io.raw_active, 0);
  }
  EXPECT_EQ(s.ed->driver.editing, 0);
  EXPECT_EQ(s.ed->driver.prompt, nullptr);
  EXPECT_FALSE(s.ed->io.paste_on);
  expect_buffer_valid(s.ed);
}

// A readline with "earlier" in its history, in the state that typing typed puts it in.
testing::AssertionResult session_in(readline_session& s, const char* typed, const char* shows) {
  if (om_history_add(s.ed, "earlier") != OM_OK) return testing::AssertionFailure() << "history";
  s.start();
  s.type(typed);
  if (!s.pump_until(shows, 0)) return testing::AssertionFailure() << s.screen.dump();
  return testing::AssertionSuccess();
}

// A program driving the terminal that types the moment bracketed paste goes on types in raw
// mode: its line feed is Ctrl-J, a line break, and only its CR is Enter. Keys typed before the
// readline took the terminal came cooked, and there a line feed is Enter.
int typed_to = -1;  // the terminal's master side
int typed_at = -1;  // its slave side, where the editor reads
void type_on_paste_on(int, const void* bytes, size_t count) {
  const std::string_view written(static_cast<const char*>(bytes), count);
  if (typed_to < 0 || written.find("\x1b[?2004h") == std::string_view::npos) return;
  const int to = std::exchange(typed_to, -1);
  if (::write(to, "a\nb\r", 4) != 4) ADD_FAILURE() << "the keys were not typed";
  // The kernel hands typed bytes to the reading side a moment later: the write returns once
  // they are there, as it would on a loaded machine before the editor looked.
  for (int i = 0, held = 0; i < 1000 && held < 4; ++i) {
    if (ioctl(typed_at, FIONREAD, &held) != 0) break;
    if (held < 4) usleep(1000);
  }
}

TEST(ReadlineFaults, KeysTypedTheMomentPasteGoesOnAreRaw) {
  readline_session s;
  test_fault_scope scope;
  typed_to = s.pty.master;
  typed_at = s.pty.slave;
  test_fault_after_write(type_on_paste_on);
  s.start();
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "a\nb");
}

TEST(ReadlineFaults, TerminalGoesAwayMidLine) {
  struct State {
    const char* name;
    const char* typed;  // the state the readline is in when the terminal goes
    const char* shows;
  };
  const State states[] = {
      {"editing", "ab", "> ab"},
      {"pasting", "\x1b[200~pasted", "> pasted"},
      {"searching", "\x12", "(r-search)`': earlier"},
  };
  struct Gone {
    const char* name;
    test_fault_fn fn;  // which call fails, for every later call; TEST_FAULT_FN_COUNT: a hang-up
    int err;
    const char* message;  // null: any
  };
  const Gone gones[] = {
      // The wait for a key ends with something to read, and the read fails.
      {"the read fails with EIO", TEST_FAULT_READ, EIO, "terminal closed"},
      {"the read fails with EBADF", TEST_FAULT_READ, EBADF, "failed to read terminal input"},
      {"the wait fails", TEST_FAULT_POLL, EIO, nullptr},
      {"hung up", TEST_FAULT_FN_COUNT, 0, "terminal closed"},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    for (const Gone& gone : gones) {
      SCOPED_TRACE(gone.name);
      readline_session s;
      ASSERT_TRUE(session_in(s, state.typed, state.shows));
      if (gone.fn == TEST_FAULT_FN_COUNT) {
        s.pty.close_master();
        ASSERT_TRUE(s.finish());
        EXPECT_EQ(s.status, OM_STATUS_ERROR);
        EXPECT_STREQ(om_last_error(s.ed), gone.message);
        EXPECT_EQ(s.line, nullptr);
        EXPECT_EQ(s.ed->io.raw_active, 0);  // a hung-up terminal has no modes left to read
        EXPECT_EQ(s.ed->driver.editing, 0);
        continue;
      }
      test_fault_scope fault(gone.fn, {.times = -1, .err = gone.err, .fd = s.pty.slave});
      if (gone.fn == TEST_FAULT_READ) s.type("x");
      expect_error_ending(s, gone.message);
    }
  }
}

TEST(ReadlineFaults, InterruptedAndShortIoDeliverTheLine) {
  readline_session s;
  s.start();
  {
    // Every write short and every other read interrupted, for the whole line.
    test_fault_scope fault(TEST_FAULT_WRITE,
                           {.times = -1, .effect = TEST_FAULT_SHORT, .fd = s.pty.slave});
    test_fault_arm(TEST_FAULT_READ, {.times = 20, .err = EINTR, .fd = s.pty.slave});
    // The bytes, not the screen: libvterm garbles a UTF-8 character fed to it in two pieces.
    s.type("h\xc3\xa9llo wor");
    ASSERT_TRUE(s.pump_until("\r> h\xc3\xa9llo wor\r\x1b[11C", 0)) << testing::PrintToString(s.out);
    s.type("ld\x1b[D\x1b[D\x7f");  // in one write: one frame for the five keys
    ASSERT_TRUE(s.pump_until("\r> h\xc3\xa9llo wold\r\x1b[10C", 0))
        << testing::PrintToString(s.out);
    s.type("\r");
    ASSERT_TRUE(s.finish());
  }
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "h\xc3\xa9llo wold");
  EXPECT_EQ(s.screen.cursor_row(), 1);
  EXPECT_EQ(s.screen.cursor_col(), 0);
  s.expect_terminal_restored();
}

TEST(ReadlineFaults, WritesFailMidLine) {
  struct Case {
    const char* name;
    const char* key;  // typed once the fault is armed, a key at a time: a frame each
    test_fault_plan plan;
    const char* message;
  };
  const Case cases[] = {
      {"the frame after a key", "c", {.times = -1, .err = EIO}, "failed to write terminal output"},
      {"a frame write that takes nothing",
       "c",
       {.times = -1, .effect = TEST_FAULT_ZERO},
       "failed to write terminal output"},
      {"the final newline of an accept",
       "\r",
       {.times = -1, .err = EIO},
       "failed to write final newline"},
      {"the final newline of end of input",
       "\x01\x0b\x04",
       {.skip = 2, .times = -1, .err = EIO},
       "failed to write final newline"},  // the frames of Ctrl-A and Ctrl-K pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    test_fault_plan plan = c.plan;
    plan.fd = s.pty.slave;
    test_fault_scope fault(TEST_FAULT_WRITE, plan);
    for (const char* k = c.key; *k; ++k) {
      s.type(std::string(1, *k));
      s.pump(50);
    }
    expect_error_ending(s, c.message, /*writes_work=*/false);
  }
}

TEST(ReadlineFaults, MemoryRunsOutMidLine) {
  {
    SCOPED_TRACE("a typed key cannot grow the line: it is dropped, the line goes on");
    readline_session s;
    s.start();
    std::string typed(255, 'x');
    s.type(typed);
    // Rows of 78, 78, 78 and 21: a word longer than a row fills each.
    ASSERT_TRUE(s.wait_row(3, "  " + std::string(21, 'x'))) << s.screen.dump();
    {
      test_fault_scope fault(TEST_FAULT_REALLOC, {.size = 512});  // the buffer's growth past 256
      s.type("y");
      s.pump(300);
      EXPECT_EQ(test_fault_fired(TEST_FAULT_REALLOC), 1);
    }
    s.type("z\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), typed + "z");
    EXPECT_STREQ(om_last_error(s.ed), "out of memory while growing line buffer");
    s.expect_terminal_restored();
  }
  {
    SCOPED_TRACE("a pasted group cannot be inserted");
    readline_session s;
    s.start();
    s.type("\x1b[200~" + std::string(250, 'p'));
    ASSERT_TRUE(s.wait_row(3, "  " + std::string(16, 'p'))) << s.screen.dump();  // 78, 78, 78, 16
    test_fault_scope fault(TEST_FAULT_REALLOC, {.size = 512});
    s.type(std::string(10, 'q'));
    expect_error_ending(s, "out of memory while growing line buffer");
  }
  {
    // Each failing step of a search says what ran out, over whatever an earlier failure said.
    struct Case {
      const char* name;
      const char* before;  // typed before the fault
      const char* shows;
      test_fault_fn fn;
      test_fault_plan plan;
      const char* key;
      const char* message;
    };
    const Case cases[] = {
        {"the copy of the line it keeps",
         "abc",
         "> abc",
         TEST_FAULT_MALLOC,
         {.size = 4},
         "\x12",
         "out of memory while starting reverse history search"},
        {"its pattern buffer",
         "abc",
         "> abc",
         TEST_FAULT_MALLOC,
         {.size = 32},
         "\x12",
         "out of memory while starting reverse history search"},
        // The search prompt for the pattern make: its prefix, 4 bytes, the quote, colon, space,
        // NUL.
        {"the prompt for another character",
         "\x12mak",
         "(r-search)`mak': make test",
         TEST_FAULT_MALLOC,
         {.size = 19},
         "e",
         "out of memory while drawing reverse history search prompt"},
        {"the pattern's growth past 32 bytes",
         "\x12"
         "0123456789012345678901234567890",
         "(failed)`0123456789012345678901234567890': ",
         TEST_FAULT_REALLOC,
         {.size = 64},
         "x",
         "out of memory while growing reverse history search pattern"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      readline_session s;
      ASSERT_EQ(om_history_add(s.ed, "make test"), OM_OK);
      om_store_error(s.ed.operator->(), "an earlier failure");
      s.start();
      s.type(c.before);
      ASSERT_TRUE(s.pump_until(c.shows, 0)) << s.screen.dump();
      test_fault_scope fault(c.fn, c.plan);
      s.type(c.key);
      expect_error_ending(s, c.message);
    }
  }
  {
    SCOPED_TRACE("the accepted line cannot be copied");
    readline_session s;
    s.start();
    s.type("abc");
    ASSERT_TRUE(s.wait_row(0, "> abc"));
    test_fault_scope fault(TEST_FAULT_MALLOC, {.size = 4});
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(test_fault_fired(TEST_FAULT_MALLOC), 1);
    EXPECT_EQ(s.status, OM_STATUS_ERROR);
    EXPECT_EQ(s.line, nullptr);
    test_fault_disarm_all();
    s.expect_terminal_restored();
  }
}

// Every allocation, write and read of a readline fails in turn, from the first frame to the
// accepted copy: the readline returns a line or an error, and leaves the terminal as it found it.
// An interruption (EINTR) anywhere changes nothing at all.
TEST(ReadlineFaults, EveryCallFailingInTurn) {
  struct Case {
    const char* name;
    test_fault_fn fn;
    test_fault_plan plan;
    bool harmless;  // the line must come back whole
  };
  const Case cases[] = {
      {"malloc", TEST_FAULT_MALLOC, {}, false},
      {"realloc", TEST_FAULT_REALLOC, {}, false},
      {"calloc", TEST_FAULT_CALLOC, {}, false},
      {"write error", TEST_FAULT_WRITE, {.err = EIO}, false},
      {"write of 0 bytes", TEST_FAULT_WRITE, {.effect = TEST_FAULT_ZERO}, false},
      {"interrupted write", TEST_FAULT_WRITE, {.err = EINTR}, true},
      {"short write", TEST_FAULT_WRITE, {.effect = TEST_FAULT_SHORT}, true},
      {"terminal gone", TEST_FAULT_READ, {.times = -1, .err = EIO}, false},  // and it stays gone
      {"interrupted read", TEST_FAULT_READ, {.err = EINTR}, true},
      // A non-blocking terminal with nothing to read yet, or no room to write yet.
      {"read that would block", TEST_FAULT_READ, {.err = EAGAIN}, true},
      {"write that would block", TEST_FAULT_WRITE, {.err = EAGAIN}, true},
      {"interrupted wait", TEST_FAULT_POLL, {.err = EINTR}, true},
  };
  const std::string whole = "ab\xc3\xa9x\ny";
  for (const Case& c : cases) {
    int swept = 0;
    for (int skip = 0; skip < 5000; ++skip) {
      SCOPED_TRACE(testing::Message() << c.name << ", call " << skip);
      readline_session s;
      ASSERT_EQ(om_history_add(s.ed, "make test"), OM_OK);
      test_fault_plan plan = c.plan;
      plan.skip = skip;
      if (c.fn >= TEST_FAULT_WRITE) plan.fd = s.pty.slave;
      int fired;
      {
        test_fault_scope fault(c.fn, plan);
        s.thread = std::thread([&s] {
          s.line = om_readline(s.ed, "> ");
          s.status = om_last_readline_status(s.ed);
          s.done = true;
        });
        // Keys only once raw mode is on, and not at all when the start already failed.
        if (s.pump_until("\x1b[?2004h", 0, 2000) && s.pump_until("> ", 0, 500)) {
          s.type("ab\xc3\xa9\x01\x12mak\x07\x1b[200~x\ry\x1b[201~\x1b[A\x1b[B\r");
        }
        ASSERT_TRUE(s.finish());
        fired = test_fault_fired(c.fn);
      }
      if (s.line) {
        EXPECT_EQ(s.status, OM_STATUS_LINE);
        EXPECT_LE(strlen(s.line), 4096u);
      } else {
        EXPECT_EQ(s.status, OM_STATUS_ERROR) << om_last_error(s.ed);
      }
      if (c.harmless || !fired) {
        EXPECT_EQ(s.result(), whole);
      }
      termios after;
      ASSERT_EQ(tcgetattr(s.pty.slave, &after), 0);
      EXPECT_TRUE(test_same_modes(after, s.before));
      EXPECT_EQ(s.ed->io.raw_active, 0);
      EXPECT_EQ(s.ed->driver.editing, 0);
      expect_buffer_valid(s.ed);
      if (!fired) break;
      ++swept;
    }
    RecordProperty(c.name, swept);
  }
}

// Switching raw mode off waits for the output to drain, and a signal can cut that wait short.
TEST(ReadlineFaults, InterruptedModeChangesStillRestoreTheTerminal) {
  struct Case {
    const char* name;
    int skip;  // tcsetattr calls that pass first: 0 the switch on, 1 the switch off
    const char* typed;
  };
  const Case cases[] = {
      {"switching on", 0, "ab\r"},
      {"switching off after a line", 1, "ab\r"},
      {"switching off after Ctrl-D", 1, "\x04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    test_fault_scope fault(TEST_FAULT_TCSETATTR, {.skip = c.skip, .err = EINTR, .fd = s.pty.slave});
    s.start();
    s.type(c.typed);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(test_fault_fired(TEST_FAULT_TCSETATTR), 1);
    EXPECT_NE(s.status, OM_STATUS_ERROR) << om_last_error(s.ed);
    s.expect_terminal_restored();
  }
  {
    SCOPED_TRACE("destroying the editor");
    test_pty pty(80, 24, /*raw=*/false);
    termios before, after;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    test_editor ed(4096, nullptr, pty.slave, pty.slave);
    ASSERT_EQ(om_mode_raw_on(ed.st()), 0);
    {
      test_fault_scope fault(TEST_FAULT_TCSETATTR, {.err = EINTR, .fd = pty.slave});
      om_destroy(std::exchange(ed.editor, nullptr));
    }
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(test_same_modes(after, before));
  }
}

// Raw mode cannot be switched on: the readline fails before it writes a byte, and leaves the
// terminal's modes as they were.
TEST(ReadlineFaults, RawModeCannotBeSwitchedOn) {
  struct Case {
    test_fault_fn fn;
    const char* message;
  };
  const Case cases[] = {
      {TEST_FAULT_TCGETATTR, "failed to read terminal attributes"},
      {TEST_FAULT_TCSETATTR, "failed to enable terminal raw mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    readline_session s;
    char* line;
    {
      test_fault_scope fault(c.fn, {.err = EIO, .fd = s.pty.slave});
      line = om_readline(s.ed, "> ");
      EXPECT_EQ(test_fault_fired(c.fn), 1);
    }
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(om_last_readline_status(s.ed), OM_STATUS_ERROR);
    EXPECT_STREQ(om_last_error(s.ed), c.message);
    termios after;
    ASSERT_EQ(tcgetattr(s.pty.slave, &after), 0);
    EXPECT_TRUE(test_same_modes(after, s.before));
    EXPECT_EQ(s.ed->io.raw_active, 0);
    EXPECT_FALSE(s.ed->io.paste_on);
    EXPECT_EQ(s.pty.drain(50), "");  // no prompt, no bracketed paste
    // The next readline, with the terminal working, reads its line.
    s.start();
    s.type("ok\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), "ok");
    s.expect_terminal_restored();
  }
}

// Nothing in the library shrinks the line's buffer, so putting back the line a search began on
// never needs memory; only a buffer smaller than that line, which a binding gives it here, makes
// the cancel fail when memory runs out.
int32_t shrink_line_key(om_editor* editor, int32_t, void*, int32_t*) {
  om_state* st = editor->state;
  char* small = static_cast<char*>(malloc(256));
  if (!small) return 1;
  memcpy(small, st->line.buf, st->line.len + 1);
  free(st->line.buf);
  st->line.buf = small;
  st->line.cap = 256;
  return 0;
}

TEST(ReadlineFaults, SearchCannotPutTheLineBack) {
  readline_session s;
  ASSERT_EQ(om_history_add(s.ed, "short"), OM_OK);
  ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F1, shrink_line_key, nullptr), OM_OK);
  om_store_error(s.ed.operator->(), "an earlier failure");
  s.start();
  const std::string typed(300, 'x');
  s.type(typed);
  ASSERT_TRUE(s.wait_row(3, "  " + std::string(66, 'x'))) << s.screen.dump();  // 78, 78, 78, 66
  s.type("\x12sh");
  ASSERT_TRUE(s.wait_row(0, "(r-search)`sh': short")) << s.screen.dump();
  s.type("\x1bOP");  // F1: the buffer now holds the match and no more
  s.pump(150);
  test_fault_scope fault(TEST_FAULT_REALLOC, {.size = 512});
  s.type("\x07");  // Ctrl-G: cancel, putting back the 300 bytes
  expect_error_ending(s, "out of memory while growing line buffer");
  EXPECT_EQ(test_fault_fired(TEST_FAULT_REALLOC), 1);
}

void on_timer(int) {}

// A host's timer signal, without SA_RESTART, every few milliseconds: every wait and read of the
// loop is cut short again and again, and a lone ESC must still resolve after its 100 ms.
TEST(ReadlineFaults, FrequentSignalsKeepKeysWhole) {
  struct sigaction on {
  }, old{};
  on.sa_handler = on_timer;
  sigemptyset(&on.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &on, &old), 0);
  itimerval every{{0, 3000}, {0, 3000}}, off{};
  readline_session s;
  ASSERT_EQ(om_history_add(s.ed, "earlier"), OM_OK);
  s.start();
  // Blocked here, the signal can only go to the readline's thread.
  sigset_t timer, before;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &timer, &before);
  setitimer(ITIMER_REAL, &every, nullptr);
  s.type("ab\x1b[D\x1b[C");
  ASSERT_TRUE(s.wait_row(0, "> ab")) << s.screen.dump();
  s.type("\x1b");  // alone: nothing, once 100 ms have passed without a byte
  s.pump(400);
  s.type("c\x12");
  ASSERT_TRUE(s.wait_row(0, "(r-search)`': earlier")) << s.screen.dump();
  s.type("\x1b");  // alone: cancels the search
  ASSERT_TRUE(s.wait_row(0, "> abc", 1000)) << s.screen.dump();
  s.type("\x1b[200~d\re\x1b[201~\r");
  bool finished = s.finish();
  setitimer(ITIMER_REAL, &off, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  ASSERT_TRUE(finished);
  EXPECT_EQ(s.result(), "abcd\ne");
  s.expect_terminal_restored();
}

// A producer that gives its chunks, then the end.
struct print_chunks {
  int left;
  static int32_t next(om_editor*, void* user, const char** chunk, size_t* length) {
    auto* self = static_cast<print_chunks*>(user);
    *chunk = "note\n";
    *length = self->left-- > 0 ? 5 : 0;
    return 0;
  }
};

int32_t print_key(om_editor* editor, int32_t, void* user, int32_t*) {
  // A failure of its own first, whose message the print's failure must not leave in place.
  if (om_set_screen_width(editor, -1) != OM_ERR_INVALID) return -1;
  print_chunks chunks{2};
  *static_cast<int32_t*>(user) = om_print_above(editor, print_chunks::next, &chunks);
  return 0;
}

TEST(ReadlineFaults, PrintAboveCannotWrite) {
  struct Case {
    const char* name;
    test_fault_plan plan;
    const char* message;
  };
  const Case cases[] = {
      {"the prompt cannot be erased",
       {.err = EIO},
       "failed to clear active prompt before printing"},
      {"the text cannot be written",
       {.skip = 1, .err = EIO},
       "failed to write text printed above the prompt"},
      {"the text is not taken",
       {.skip = 1, .effect = TEST_FAULT_ZERO},
       "failed to write text printed above the prompt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    int32_t printed = 99;
    ASSERT_EQ(om_bind_key(s.ed, OM_KEY_F1, print_key, &printed), OM_OK);
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    {
      test_fault_plan plan = c.plan;
      plan.fd = s.pty.slave;
      test_fault_scope fault(TEST_FAULT_WRITE, plan);
      s.type("\x1bOP");
      auto end = std::chrono::steady_clock::now() + milliseconds(2000);
      while (printed == 99 && std::chrono::steady_clock::now() < end) s.pump(10);
    }
    EXPECT_EQ(printed, OM_ERR_IO);
    EXPECT_STREQ(om_last_error(s.ed), c.message);
    // The readline goes on and draws its prompt again.
    s.type("c");
    ASSERT_TRUE(s.pump_until("abc", 0)) << s.screen.dump();
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), "abc");
    s.expect_terminal_restored();
  }
}

}  // namespace

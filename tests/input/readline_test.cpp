// The editing loop on a real pseudo-terminal: keys typed on the master, the line that comes
// back, what the screen shows, and the terminal's modes after every ending.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <random>
#include <vector>

#include "input/input.h"
#include "input/readline_session.h"

namespace {

using std::chrono::milliseconds;

// Pieces are typed with a pause between them, so a lone ESC stays alone.
struct key_case {
  std::vector<std::string> pieces;
  std::string want;
};

void run_key_cases(const std::vector<key_case>& cases, size_t max_len = 4096) {
  for (const key_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pieces));
    readline_session s(session_config(max_len));
    s.start();
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      if (i) std::this_thread::sleep_for(milliseconds(150));
      s.type(c.pieces[i]);
    }
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), c.want);
    EXPECT_STREQ(om_buffer(s.ed), "");
    EXPECT_EQ(om_cursor(s.ed), 0u);
  }
}

}  // namespace

TEST(Readline, NormalTableThroughTheLine) {
  run_key_cases({
      {{"ab"}, "ab"},
      {{"ab\x01X"}, "Xab"},
      {{"ab\x1b[HX\x1bOHY\x1b[1~Z\x1b[7~W"}, "WZYXab"},
      {{"\x02"
        "a\x02X"},
       "Xa"},  // Ctrl-B at 0 does nothing
      {{"ab\x1b[DX\x1bODY"}, "aYXb"},
      {{"ab\x01\x04"}, "b"},
      {{"ab\x04"}, "ab"},  // Ctrl-D at the end of a text does nothing
      {{"ab\x01\x1b[3~"}, "b"},
      {{"ab\x1b[3~\x1b[3;5~"}, "ab"},
      {{"ab\x01\x05X\x01\x1b[FY\x01\x1b[4~Z\x01\x1b[8~W"}, "abXYZW"},
      {{"ab\x01\x06X\x1b[CY\x1bOCZ"}, "aXbYZ"},
      {{"abc\x08"}, "ab"},
      {{"abc\x7f"}, "ab"},
      {{"x\xc3\xa9\x7f"}, "x"},   // both bytes of é
      {{"xe\xcc\x81\x7f"}, "x"},  // e and its combining accent are one cluster
      {{"e\xcc\x81\x02X"}, "Xe\xcc\x81"},
      {{"a\nb"}, "a\nb"},  // Ctrl-J is a line break, Enter never is
      {{"abc\x02\x02\x0b"}, "a"},
      {{"abc\x02\x15"}, "c"},
      {{"foo bar\x17"}, "foo "},
      {{"ab\x1b", "c"}, "abc"},  // ESC alone does nothing
      {{"foo bar\x1b"
        "bX"},
       "foo Xbar"},
      {{"foo bar\x01\x1b"
        "fX"},
       "foo Xbar"},
      {{"a\x1b[1;5A\x1b[2~\x1b[5~\x1b[6~\x1b[Zb"}, "ab"},
      {{"a\x1b[200~x\ry\x03\x1b[201~b"},
       "ax\ny\x03"
       "b"},
      {{"\t\x1bOP\x1b[15~\x1b[21~\x1bxa\x1b[13;5u"}, "a"},
      {{std::string("\x07\x0c\x0e\x0f\x10\x11\x13\x14\x16\x18\x19\x1a\x1c\x1d\x1e\x1f") + "z"},
       "z"},
      {{std::string("a\0b", 3)}, "ab"},  // NUL is an idle tick
      {{"\xe2\x82\xac\xf0\x9f\x98\x80"}, "\xe2\x82\xac\xf0\x9f\x98\x80"},
      {{"\x1b[A\x1b[B"
        "a"},
       "a"},  // no history, one row: Up and Down do nothing
      {{"a\x1b[", "\x1b[1", "\x1b[13;", "\x1bO", "\x1b[3;", "b"}, "ab"},  // cut short by pauses
  });
}

TEST(Readline, LineTooLongDropsTheKeyAndGoesOn) {
  readline_session s(session_config(3));
  s.start();
  s.type("abcd\nx");
  ASSERT_TRUE(s.wait_row(0, "> abc"));
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "abc");
  EXPECT_STREQ(om_last_error(s.ed), "line exceeds configured maximum length");
}

TEST(Readline, LateContinuationBytesAreKeysOfTheirOwn) {
  readline_session s;
  s.start();
  s.type("\xe2");
  std::this_thread::sleep_for(milliseconds(250));
  s.type("\x82");
  std::this_thread::sleep_for(milliseconds(250));
  s.type("\xac\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "\xe2\x82\xac");  // three single-byte insertions
}

TEST(Readline, AcceptShowsTheLineAndMovesBelowIt) {
  readline_session s;
  s.start(nullptr);  // the default prompt
  s.type("ab");
  ASSERT_TRUE(s.wait_row(0, "> ab")) << s.screen.dump();
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "ab");
  EXPECT_EQ(s.screen.row(0), "> ab");
  EXPECT_EQ(s.screen.cursor_row(), 1);
  EXPECT_EQ(s.screen.cursor_col(), 0);
  s.expect_terminal_restored();
  EXPECT_EQ(s.ed->driver.prompt, nullptr);
  EXPECT_EQ(s.ed->driver.active, 0);
}

TEST(Readline, EveryEndingRestoresTheTerminal) {
  struct Case {
    const char* name;
    std::string keys;
    int32_t status;
    const char* buffer_after;  // what om_buffer shows once the readline returned
  };
  const Case cases[] = {
      {"accept", "ab\r", OM_STATUS_LINE, ""},
      {"end of input", "\x04", OM_STATUS_EOF, ""},
      {"cancel", "ab\x1bOQ", OM_STATUS_CANCELLED, ""},  // F2 is bound to cancel
      {"interrupt", "ab\x03", OM_STATUS_INTERRUPTED, "ab"},
      {"error", "ab\x1bOR", OM_STATUS_ERROR, ""},  // F3's callback fails
  };
  sigint_ignored ignore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    ASSERT_EQ(om_bind_key(
                  s.ed, OM_KEY_F2,
                  [](om_editor*, int32_t, void*, int32_t* action) -> int32_t {
                    *action = OM_ACTION_CANCEL;
                    return 0;
                  },
                  nullptr),
              OM_OK);
    ASSERT_EQ(om_bind_key(
                  s.ed, OM_KEY_F3,
                  [](om_editor*, int32_t, void*, int32_t*) -> int32_t { return 1; }, nullptr),
              OM_OK);
    s.start();
    s.type(c.keys);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.line == nullptr, c.status != OM_STATUS_LINE);
    EXPECT_STREQ(om_buffer(s.ed), c.buffer_after);
    s.expect_terminal_restored();
    EXPECT_EQ(s.ed->driver.prompt, nullptr);
    EXPECT_EQ(s.ed->driver.active, 0);
    EXPECT_FALSE(s.ed->io.paste_on);
    if (c.status == OM_STATUS_ERROR) {
      EXPECT_STREQ(om_last_error(s.ed), "key callback failed");
    }
    if (c.status == OM_STATUS_CANCELLED) {
      EXPECT_EQ(s.screen.row(0), "> ab");  // stays visible
    }
    if (c.status == OM_STATUS_INTERRUPTED) {
      EXPECT_EQ(s.screen.row(0), "");  // erased
    }
  }
}

namespace {

int interrupt_fd = -1;
termios interrupt_modes{};
volatile sig_atomic_t interrupt_seen = 0;

void on_interrupt(int) {
  interrupt_seen = tcgetattr(interrupt_fd, &interrupt_modes) == 0 ? 1 : 2;
}

}  // namespace

TEST(Readline, InterruptRaisesSigintAfterRestoringTheTerminal) {
  readline_session s;
  interrupt_fd = s.pty.slave;
  interrupt_seen = 0;
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old);
  s.start();
  s.type("xy\x03");
  ASSERT_TRUE(s.finish());
  sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(interrupt_seen, 1);
  EXPECT_TRUE(same_modes(interrupt_modes, s.before));  // cooked again when the signal came
  EXPECT_EQ(s.status, OM_STATUS_INTERRUPTED);
  EXPECT_EQ(s.line, nullptr);
  EXPECT_STREQ(om_buffer(s.ed), "xy");
}

namespace {

void on_usr1(int) {}

}  // namespace

TEST(Readline, ReadInterruptedBySignalGoesOn) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_usr1;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the blocked read fails with EINTR
  sigaction(SIGUSR1, &sa, &old);
  readline_session s;
  s.start();
  s.type("a");
  ASSERT_TRUE(s.wait_row(0, "> a"));
  for (int i = 0; i < 5; ++i) {
    pthread_kill(s.thread.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(milliseconds(60));
  }
  s.type("b\r");
  ASSERT_TRUE(s.finish());
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "ab");
}

TEST(Readline, HungUpTerminalEndsWithAnError) {
  readline_session s;
  s.start();
  s.type("ab");
  ASSERT_TRUE(s.wait_row(0, "> ab"));
  s.pty.close_master();
  ASSERT_TRUE(s.finish(2000));  // an error ending, not a loop that never blocks again
  EXPECT_EQ(s.status, OM_STATUS_ERROR);
  EXPECT_EQ(s.line, nullptr);
  EXPECT_EQ(s.ed->io.raw_active, 0);
  EXPECT_EQ(s.ed->driver.active, 0);
  EXPECT_STREQ(om_buffer(s.ed), "");
}

TEST(Readline, OutputThatCannotBeWritten) {
  signal(SIGPIPE, SIG_IGN);
  {
    // The reader is gone: bracketed paste cannot be switched on.
    test_pty pty(80, 24, /*raw=*/false);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    test_editor ed(4096, nullptr, pty.slave, p[1]);
    termios before, after;
    tcgetattr(pty.slave, &before);
    EXPECT_EQ(om_readline(ed, "> "), nullptr);
    EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_ERROR);
    EXPECT_STREQ(om_last_error(ed), "failed to enable bracketed paste");
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(same_modes(before, after));
    EXPECT_EQ(ed->driver.active, 0);
    close(p[1]);
  }
  {
    // Room for the paste sequence and not one byte more: the first frame fails.
    test_pty pty(80, 24, /*raw=*/false);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int size = fcntl(p[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(size, 0);
    fcntl(p[1], F_SETFL, O_NONBLOCK);
    std::string fill(static_cast<size_t>(size) - 8, 'x');
    ASSERT_EQ(write(p[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
    test_editor ed(4096, nullptr, pty.slave, p[1]);
    termios before, after;
    tcgetattr(pty.slave, &before);
    EXPECT_EQ(om_readline(ed, "> "), nullptr);
    EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_ERROR);
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(same_modes(before, after));
    EXPECT_EQ(ed->driver.prompt, nullptr);
    EXPECT_EQ(ed->driver.active, 0);
    EXPECT_EQ(ed->io.raw_active, 0);
    close(p[0]);
    close(p[1]);
  }
}

TEST(Readline, BadInputKeepsTheEditorWorking) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  };
  std::mt19937 rng(20240601);
  std::string noise;
  while (noise.size() < 3000) {
    auto b = static_cast<char>(rng() & 0xFF);
    if (b == 3 || b == 4 || b == 13) continue;  // the three keys that end a line on their own
    noise += b;
  }
  const Case cases[] = {
      {"endless parameter", "a\x1b[" + std::string(20000, '7') + "~b", "ab"},
      {"endless second parameter", "a\x1b[3;" + std::string(20000, '9') + "~b", "ab"},
      {"NUL bytes", std::string("a\0\0\0b", 5), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    s.start();
    s.type(c.bytes);
    std::this_thread::sleep_for(milliseconds(250));  // let a cut-short sequence time out
    s.type("\r");
    ASSERT_TRUE(s.finish(20000));
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), c.want);
  }
  {
    SCOPED_TRACE("random bytes");
    readline_session s(session_config(1000));
    s.start();
    s.type(noise);
    std::this_thread::sleep_for(milliseconds(250));
    // Whatever mode the noise left: out of a paste, out of a search, then accept.
    s.type("\x1b[201~");
    std::this_thread::sleep_for(milliseconds(250));
    s.type("\x07\r");
    ASSERT_TRUE(s.finish(20000));
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    ASSERT_NE(s.line, nullptr);
    EXPECT_LE(strlen(s.line), 1000u);
    s.expect_terminal_restored();
    expect_buffer_valid(s.ed);
  }
}

TEST(Readline, IdleCallbackRateAndRequests) {
  struct idle_state {  // written by the readline thread, read by the test
    std::atomic<int> calls{0};
    std::atomic<int> submit_at{0};
    std::atomic<int> cancel_at{0};
    std::atomic<int32_t> status_seen{-1};
  };
  auto idle = [](om_editor* e, void* user) {
    auto* st = static_cast<idle_state*>(user);
    ++st->calls;
    st->status_seen = om_last_readline_status(e);
    if (st->calls == st->submit_at) {
      EXPECT_EQ(om_submit(e), OM_OK);
    }
    if (st->calls == st->cancel_at) {
      EXPECT_EQ(om_cancel(e), OM_OK);
    }
  };
  {
    SCOPED_TRACE("rate");
    readline_session s;
    idle_state st;
    ASSERT_EQ(om_set_idle_callback(s.ed, idle, &st), OM_OK);
    s.start();
    size_t written = s.out.size();
    int calls_before = st.calls;
    s.pump(1000);
    int calls = st.calls - calls_before;
    EXPECT_GE(calls, 5);  // about ten a second
    EXPECT_LE(calls, 15);
    EXPECT_EQ(s.out.size(), written);  // ticks redraw nothing that did not change
    EXPECT_EQ(st.status_seen, OM_STATUS_NONE);
    s.type("\r");
    ASSERT_TRUE(s.finish());
  }
  {
    SCOPED_TRACE("submit");
    readline_session s;
    idle_state st;
    st.submit_at = 1000000;
    ASSERT_EQ(om_set_idle_callback(s.ed, idle, &st), OM_OK);
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    st.submit_at = st.calls + 3;
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), "ab");
    EXPECT_EQ(om_last_readline_status(s.ed), OM_STATUS_LINE);
  }
  {
    SCOPED_TRACE("cancel");
    readline_session s;
    idle_state st;
    st.cancel_at = 1000000;
    ASSERT_EQ(om_set_idle_callback(s.ed, idle, &st), OM_OK);
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    st.cancel_at = st.calls + 2;
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_CANCELLED);
    EXPECT_EQ(s.line, nullptr);
    EXPECT_EQ(s.screen.row(0), "> ab");
    EXPECT_EQ(s.screen.cursor_row(), 1);
    s.expect_terminal_restored();
  }
}

TEST(Readline, KeyThatChangesNothingWritesNothing) {
  readline_session s;
  s.start();
  s.type("ab");
  ASSERT_TRUE(s.wait_row(0, "> ab"));
  s.pump(200);
  size_t written = s.out.size();
  s.type("\x1b[C\x1bOP\x07\x1b[1;5A");  // Right at the end, F1, Ctrl-G, a modified arrow
  s.pump(300);
  EXPECT_EQ(s.out.size(), written) << testing::PrintToString(s.out.substr(written));
  s.type("\r");
  ASSERT_TRUE(s.finish());
}

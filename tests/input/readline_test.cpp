// The editing loop on a real pseudo-terminal: keys typed on the master, the line that comes
// back, what the screen shows, and the terminal's modes after every ending.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <random>
#include <vector>

#include "input/input.h"
#include "input/readline_session.h"
#include "support/keys.h"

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
      {{"ab" CTRL_A "X"}, "Xab"},
      {{"ab" HOME_CSI "X" HOME_SS3 "Y" HOME_VT "Z" HOME_RXVT "W"}, "WZYXab"},
      {{CTRL_B "a" CTRL_B "X"}, "Xa"},  // Ctrl-B at 0 does nothing
      {{"ab" LEFT "X" LEFT_SS3 "Y"}, "aYXb"},
      {{"ab" CTRL_A CTRL_D}, "b"},
      {{"ab" CTRL_D}, "ab"},  // Ctrl-D at the end of a text does nothing
      {{"ab" CTRL_A DELETE}, "b"},
      {{"ab" DELETE CTRL_DELETE}, "ab"},
      {{"ab" CTRL_A CTRL_E "X" CTRL_A END_CSI "Y" CTRL_A END_VT "Z" CTRL_A END_RXVT "W"}, "abXYZW"},
      {{"ab" CTRL_A CTRL_F "X" RIGHT "Y" RIGHT_SS3 "Z"}, "aXbYZ"},
      {{"abc" CTRL_H}, "ab"},
      {{"abc" BACKSPACE}, "ab"},
      {{"x\xc3\xa9" BACKSPACE}, "x"},   // both bytes of é
      {{"xe\xcc\x81" BACKSPACE}, "x"},  // e and its combining accent are one cluster
      {{"e\xcc\x81" CTRL_B "X"}, "Xe\xcc\x81"},
      {{"a" CTRL_J "b"}, "a\nb"},  // Ctrl-J is a line break, Enter never is
      {{"abc" CTRL_B CTRL_B CTRL_K}, "a"},
      {{"abc" CTRL_B CTRL_U}, "c"},
      {{"foo bar" CTRL_W}, "foo "},
      {{"ab" ESC, "c"}, "abc"},  // ESC alone does nothing
      {{"foo bar" ALT_B "X"}, "foo Xbar"},
      {{"foo bar" CTRL_A ALT_F "X"}, "foo Xbar"},
      {{"a" CTRL_UP INSERT PAGE_UP PAGE_DOWN SHIFT_TAB "b"}, "ab"},
      {{"a" PASTE_BEGIN "x\ry" CTRL_C PASTE_END "b"}, "ax\ny" CTRL_C "b"},
      {{TAB F1 F5 F10 ALT_X "a" CTRL_ENTER}, "a"},
      // The control keys that leave the text alone.
      {{std::string("\x07\x0c\x0e\x0f\x10\x11\x13\x14\x16\x18\x19\x1a\x1c\x1d\x1e\x1f") + "z"},
       "z"},
      {{std::string("a\0b", 3)}, "ab"},  // NUL is an idle tick
      {{"\xe2\x82\xac\xf0\x9f\x98\x80"}, "\xe2\x82\xac\xf0\x9f\x98\x80"},
      {{UP DOWN "a"}, "a"},  // no history, one row: Up and Down do nothing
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
      {"end of input", CTRL_D, OM_STATUS_EOF, ""},
      {"cancel", "ab" F2, OM_STATUS_CANCELLED, ""},  // F2 is bound to cancel
      {"interrupt", "ab" CTRL_C, OM_STATUS_INTERRUPTED, "ab"},
      {"error", "ab" F3, OM_STATUS_ERROR, ""},  // F3's callback fails
  };
  test_sigint_ignored ignore;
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
  test_signal_scope on(SIGINT, on_interrupt);
  s.start();
  s.type("xy" CTRL_C);
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(interrupt_seen, 1);
  EXPECT_TRUE(test_same_modes(interrupt_modes, s.before));  // cooked again when the signal came
  EXPECT_EQ(s.status, OM_STATUS_INTERRUPTED);
  EXPECT_EQ(s.line, nullptr);
  EXPECT_STREQ(om_buffer(s.ed), "xy");
}

namespace {

void on_usr1(int) {}

}  // namespace

TEST(Readline, ReadInterruptedBySignalGoesOn) {
  test_signal_scope on(SIGUSR1, on_usr1);  // no SA_RESTART: the blocked read fails with EINTR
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
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "ab");
}

TEST(Readline, HungUpTerminalEndsWithAnError) {
  readline_session s;
  s.start();
  s.type("ab");
  ASSERT_TRUE(s.wait_row(0, "> ab"));
  om_store_error(s.ed.editor->state, "earlier");  // what a callback's failed call may have left
  s.pty.close_master();
  ASSERT_TRUE(s.finish(2000));  // an error ending, not a loop that never blocks again
  EXPECT_EQ(s.status, OM_STATUS_ERROR);
  EXPECT_STREQ(om_last_error(s.ed), "terminal closed");
  EXPECT_EQ(s.line, nullptr);
  EXPECT_EQ(s.ed->io.raw_active, 0);
  EXPECT_EQ(s.ed->driver.active, 0);
  EXPECT_STREQ(om_buffer(s.ed), "");
}

TEST(Readline, OutputThatCannotBeWritten) {
  test_sigpipe_ignored ignore;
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
    EXPECT_TRUE(test_same_modes(before, after));
    EXPECT_EQ(ed->driver.active, 0);
    close(p[1]);
  }
  {
    // Room for the paste sequence and not one byte more, and the reader goes away while the
    // first frame waits for room (non-blocking, so through the wait for the descriptor): the
    // first frame fails.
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
    std::thread reader_leaves([&] {
      std::this_thread::sleep_for(milliseconds(200));
      close(p[0]);
    });
    EXPECT_EQ(om_readline(ed, "> "), nullptr);
    reader_leaves.join();
    EXPECT_EQ(om_last_readline_status(ed), OM_STATUS_ERROR);
    EXPECT_STREQ(om_last_error(ed), "failed to write terminal output");
    tcgetattr(pty.slave, &after);
    EXPECT_TRUE(test_same_modes(before, after));
    EXPECT_EQ(ed->driver.prompt, nullptr);
    EXPECT_EQ(ed->driver.active, 0);
    EXPECT_EQ(ed->io.raw_active, 0);
    close(p[1]);
  }
}

// Text pasted without the paste markers (tmux send-keys, xdotool) is a burst of keys: a frame
// each would cost a row's rewrite per key. While more input waits the frame waits, so the burst
// costs about the bytes of its text, and the screen shows the line whole once it runs dry.
TEST(Readline, BurstOfKeysIsDrawnOnceItRunsDry) {
  readline_session s(session_config(30000));
  s.start();
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>(i % 7 ? 'a' + i % 26 : ' ');
  const size_t before = s.out.size();
  std::string_view rest = text;
  while (!rest.empty()) {
    rest.remove_prefix(s.pty.send_some(rest));
    s.pump(1);
  }
  s.type(CTRL_A "<");  // keys still act as keys after the burst
  ASSERT_TRUE(s.wait_row(0, "> <" + text.substr(0, 77), 20000)) << s.screen.dump();
  EXPECT_LT(s.out.size() - before, 2 * text.size());
  s.type(CTRL_E ">\r");
  ASSERT_TRUE(s.finish());
  EXPECT_TRUE(s.result() == "<" + text + ">");
}

// A terminal left non-blocking by another program: reads that find nothing and writes that find
// no room wait, as on a blocking terminal, and the flag stays as it was found.
TEST(Readline, NonBlockingTerminalWaitsInsteadOfFailing) {
  readline_session s(session_config(200000), 400, 300);  // the whole paste is one frame
  const int flags = fcntl(s.pty.slave, F_GETFL);
  ASSERT_EQ(fcntl(s.pty.slave, F_SETFL, flags | O_NONBLOCK), 0);
  s.start();
  s.pump(300);  // idle ticks pass
  EXPECT_FALSE(s.done);
  s.type("ab" LEFT);
  ASSERT_TRUE(s.wait_row(0, "> ab")) << s.screen.dump();
  s.type("\x1b");  // a lone ESC still waits its 100 ms for more
  s.pump(200);
  s.type("c");
  ASSERT_TRUE(s.wait_row(0, "> acb")) << s.screen.dump();
  // A frame far larger than the terminal's buffer, which is not read for a while: the writes fill
  // it and wait for room.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + i % 26);
  const std::string all = PASTE_BEGIN + text + PASTE_END "\r";
  std::string_view rest = all;
  while (!rest.empty()) {
    rest.remove_prefix(s.pty.send_some(rest));
    s.pump(1);
  }
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_TRUE(s.finish(20000));
  EXPECT_EQ(s.status, OM_STATUS_LINE) << om_last_error(s.ed);
  EXPECT_TRUE(s.result() == "ac" + text + "b");  // the paste went in at the cursor, whole
  EXPECT_EQ(fcntl(s.pty.slave, F_GETFL), flags | O_NONBLOCK);
  s.expect_terminal_restored();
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
    s.type(PASTE_END);
    std::this_thread::sleep_for(milliseconds(250));
    s.type(CTRL_G "\r");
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
  // A request from the idle callback a few ticks after the text shows ends the readline as the
  // key would: the line stays on screen with the cursor below it, the terminal restored.
  struct Request {
    const char* name;
    std::atomic<int> idle_state::*at;
    int ticks;
    int32_t status;
    const char* line;
  };
  const Request requests[] = {
      {"submit", &idle_state::submit_at, 3, OM_STATUS_LINE, "ab"},
      {"cancel", &idle_state::cancel_at, 2, OM_STATUS_CANCELLED, "<null>"},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.name);
    readline_session s;
    idle_state st;
    st.*r.at = 1000000;
    ASSERT_EQ(om_set_idle_callback(s.ed, idle, &st), OM_OK);
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    st.*r.at = st.calls + r.ticks;
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, r.status);
    EXPECT_EQ(s.result(), r.line);
    EXPECT_EQ(om_last_readline_status(s.ed), r.status);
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
  s.type(RIGHT F1 CTRL_G CTRL_UP);  // Right at the end, F1, Ctrl-G, a modified arrow
  s.pump(300);
  EXPECT_EQ(s.out.size(), written) << testing::PrintToString(s.out.substr(written));
  s.type("\r");
  ASSERT_TRUE(s.finish());
}

// The editing loop on a real pseudo-terminal: keys typed on the master, the line that comes
// back, what the screen shows, and the terminal's modes after every ending.
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <time.h>

#include <condition_variable>
#include <mutex>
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
      // Longer than the wait for a sequence's rest (100 ms) by more than a loaded machine may
      // keep the reader from running.
      if (i) std::this_thread::sleep_for(milliseconds(400));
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

// Keys typed before a readline are its keys: in the same write as the last Enter (taken in raw
// mode, Enter is CR) or while the host was busy (taken cooked, the terminal made Enter an LF).
TEST(Readline, TypeAheadIsKept) {
  struct Case {
    const char* name;
    std::string first;    // typed during the first readline, which returns one
    std::string between;  // typed while no readline runs
    std::string second;   // typed once the second readline shows its prompt
    std::string want;     // what the second returns
  };
  const Case cases[] = {
      {"two lines in one write", "one\rtwo\r", "", "", "two"},
      {"a line typed between reads", "one\r", "two\r", "", "two"},
      {"part of a line typed between reads", "one\r", "tw", "o" CTRL_J "x\r", "two\nx"},
      {"only the first of two lines", "one\r", "a\rb\r", "", "a"},
      // The first read took "tw" with the Enter before it; the rest came cooked, its Enter an LF.
      {"a line begun in one read and ended between them", "one\rtw", "o\r", "", "two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    s.start();
    s.type(c.first);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), "one");
    s.type(c.between);
    s.pump(150);
    s.start();
    s.type(c.second);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), c.want);
    s.expect_terminal_restored();
  }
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
  EXPECT_EQ(s.ed->driver.editing, 0);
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
    EXPECT_EQ(s.ed->driver.editing, 0);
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

// A stopped job's shell sets the terminal back to its own modes and writes below the line; once
// the job goes on, the readline takes raw mode and bracketed paste back and draws the line anew.
// Modes changed from another thread stand in for the stop: the library sees only the modes.
TEST(Readline, ModesChangedUnderTheReadlineAreTakenBack) {
  struct Case {
    const char* name;
    bool bound;  // the change is made by a key binding, as a host suspending itself does
  };
  const Case cases[] = {{"between keys", false}, {"by a binding", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    termios raw{};
    if (c.bound) {
      ASSERT_EQ(om_bind_key(
                    s.ed, OM_KEY_F4,
                    [](om_editor* ed, int32_t, void* user, int32_t*) -> int32_t {
                      auto* s = static_cast<readline_session*>(user);
                      (void)tcsetattr(ed->state->io.input_fd, TCSADRAIN, &s->before);
                      return 0;
                    },
                    &s),
                OM_OK);
    }
    s.start();
    ASSERT_EQ(tcgetattr(s.pty.slave, &raw), 0);
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    size_t mark = s.out.size();
    if (c.bound) {
      s.type(F4);
    } else {
      ASSERT_EQ(tcsetattr(s.pty.slave, TCSADRAIN, &s.before), 0);
    }
    s.screen.feed("\x1b[2J\x1b[H$ fg\r\n");  // the shell's screen, the cursor on a fresh row
    ASSERT_TRUE(s.pump_until("\x1b[?2004h", mark, 500));
    ASSERT_TRUE(s.wait_row(1, "> ab", 500)) << s.screen.dump();  // drawn whole, not as a change
    termios now;
    ASSERT_EQ(tcgetattr(s.pty.slave, &now), 0);
    EXPECT_TRUE(test_same_modes(now, raw));
    s.type("c\r");  // Enter is CR again, and accepts
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), "abc");
    s.expect_terminal_restored();  // the modes found at the start, not the raw ones set again
  }
}

namespace {

struct reentry_seen {
  char* line = nullptr;
  int32_t status = -1;
  std::string error;
  std::string buffer;
  bool raw = false;
  int calls = 0;
};

void test_reenter(om_editor* ed, reentry_seen* seen) {
  if (seen->calls++) return;
  seen->line = om_readline(ed, "inner> ");
  seen->status = om_last_readline_status(ed);
  const char* error = om_last_error(ed);
  seen->error = error ? error : "";
  seen->buffer = om_buffer(ed);
  termios now;
  seen->raw = tcgetattr(ed->state->io.input_fd, &now) == 0 &&
              test_same_modes(now, ed->state->io.raw_termios);
}

}  // namespace

// om_readline from a callback of the readline in progress is refused, and the outer one goes on
// with its line, its modes and its status as they were.
TEST(Readline, ReentryFromACallbackIsRefused) {
  for (bool from_idle : {false, true}) {
    SCOPED_TRACE(from_idle ? "idle callback" : "key binding");
    readline_session s;
    reentry_seen seen;
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    if (from_idle) {
      ASSERT_EQ(
          om_set_idle_callback(
              s.ed,
              [](om_editor* ed, void* user) { test_reenter(ed, static_cast<reentry_seen*>(user)); },
              &seen),
          OM_OK);
    } else {
      ASSERT_EQ(om_bind_key(
                    s.ed, OM_KEY_F1,
                    [](om_editor* ed, int32_t, void* user, int32_t*) -> int32_t {
                      test_reenter(ed, static_cast<reentry_seen*>(user));
                      return 0;
                    },
                    &seen),
                OM_OK);
      s.type(F1);
    }
    s.pump(300);
    EXPECT_EQ(seen.calls > 0, true);
    EXPECT_EQ(seen.line, nullptr);
    EXPECT_EQ(seen.status, OM_STATUS_NONE);
    EXPECT_EQ(seen.error, "readline already in progress");
    EXPECT_EQ(seen.buffer, "ab");
    EXPECT_TRUE(seen.raw);
    EXPECT_EQ(s.out.find("inner> "), std::string::npos);
    s.type("c\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), "abc");
    s.expect_terminal_restored();
  }
}

namespace {

sigjmp_buf host_loop;
void jump_to_host_loop(int) {
  siglongjmp(host_loop, 1);
}

}  // namespace

// Hosts such as calc or psql leave their SIGINT handler with siglongjmp back to their main loop
// and call om_readline again; a callback may jump so too. The readline that never returned must
// not refuse the next one: that host would call it again and again at full CPU, and never show
// a prompt. The next line reads normally, in the host's own modes once it ends.
TEST(Readline, AJumpOutOfTheReadlineLeavesAWorkingEditor) {
  enum class how {
    ctrl_c,
    signal_while_waiting,
    key_callback
  };
  struct Case {
    const char* name;
    how jump;
  };
  const Case cases[] = {
      {"Ctrl-C, whose SIGINT the handler leaves by a jump", how::ctrl_c},
      {"a signal at the prompt", how::signal_while_waiting},
      {"a key callback that jumps", how::key_callback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_signal_scope on(SIGINT, jump_to_host_loop);
    readline_session s;
    ASSERT_EQ(om_bind_key(
                  s.ed, OM_KEY_F1,
                  [](om_editor*, int32_t, void*, int32_t*) -> int32_t { siglongjmp(host_loop, 1); },
                  nullptr),
              OM_OK);
    std::atomic<int> calls{0};  // om_readline calls the host made
    std::atomic<int> jumps{0};
    s.thread = std::thread([&] {
      if (sigsetjmp(host_loop, 1)) ++jumps;  // the host's main loop, where every jump lands
      while (!s.line && calls < 1000) {      // a wedged editor makes the host call on and on
        ++calls;
        s.line = om_readline(s.ed, "> ");
        if (!s.line && om_last_readline_status(s.ed) == OM_STATUS_EOF) break;
      }
      s.status = om_last_readline_status(s.ed);
      s.done = true;
    });
    ASSERT_TRUE(s.pump_until("> ", 0));
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    const size_t before = s.out.size();
    switch (c.jump) {
    case how::ctrl_c:
      s.type(CTRL_C);
      break;
    case how::signal_while_waiting:
      pthread_kill(s.thread.native_handle(), SIGINT);
      break;
    case how::key_callback:
      s.type(F1);
      break;
    }
    ASSERT_TRUE(s.pump_until("\x1b[?2004h", before)) << "no readline after the jump";
    EXPECT_EQ(jumps, 1);
    // The host waits at the new prompt without spinning.
    clockid_t cpu;
    ASSERT_EQ(pthread_getcpuclockid(s.thread.native_handle(), &cpu), 0);
    timespec t0{}, t1{};
    clock_gettime(cpu, &t0);
    s.pump(500);
    clock_gettime(cpu, &t1);
    const long long cpu_us = (t1.tv_sec - t0.tv_sec) * 1000000LL + (t1.tv_nsec - t0.tv_nsec) / 1000;
    EXPECT_LT(cpu_us, 50000) << "CPU while waiting at the prompt after the jump";
    EXPECT_EQ(calls, 2);
    s.type("next\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.status, OM_STATUS_LINE);
    EXPECT_EQ(s.result(), "next");
    s.expect_terminal_restored();  // the modes saved were the host's, not the raw ones left
    EXPECT_EQ(s.ed->driver.in_call, 0);
  }
}

// om_destroy from a callback of the editor's own readline waits for it: the readline ends as
// cancelled and frees the editor before it returns. The sanitizer build sees any use after that.
TEST(Readline, DestroyFromACallbackEndsTheReadlineFirst) {
  for (bool from_idle : {false, true}) {
    SCOPED_TRACE(from_idle ? "idle callback" : "key binding");
    readline_session s;
    om_editor** handle = &s.ed.editor;  // cleared once destroyed, so the session frees nothing
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab"));
    if (from_idle) {
      ASSERT_EQ(om_set_idle_callback(
                    s.ed,
                    [](om_editor* ed, void* user) {
                      om_destroy(ed);
                      *static_cast<om_editor**>(user) = nullptr;
                    },
                    handle),
                OM_OK);
    } else {
      ASSERT_EQ(om_bind_key(
                    s.ed, OM_KEY_F1,
                    [](om_editor* ed, int32_t, void* user, int32_t* action) -> int32_t {
                      (void)om_submit(ed);  // the destruction wins over a request made before it
                      om_destroy(ed);
                      *static_cast<om_editor**>(user) = nullptr;
                      *action = OM_ACTION_SUBMIT;
                      return 0;
                    },
                    handle),
                OM_OK);
      s.type(F1);
    }
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.line, nullptr);
    EXPECT_EQ(s.ed.editor, nullptr);
    termios after;
    ASSERT_EQ(tcgetattr(s.pty.slave, &after), 0);
    EXPECT_TRUE(test_same_modes(after, s.before));
    EXPECT_NE(s.out.find("\x1b[?2004l"), std::string::npos);
    EXPECT_EQ(s.screen.row(0), "> ab");  // a cancelled line stays on screen, the cursor below it
    EXPECT_EQ(s.screen.cursor_row(), 1);
  }
}

// With TERM=dumb a terminal reads as plain input: the modes stay the terminal's own, the prompt
// is the only thing written, and the line discipline's Enter and Ctrl-D end the line and input.
TEST(Readline, DumbTerminalReadsPlainLines) {
  test_env_scope dumb("TERM", "dumb");
  test_pty pty(80, 24, /*raw=*/false);
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  test_editor ed(4096, nullptr, pty.slave, pty.slave);
  struct Case {
    const char* typed;
    int32_t status;
    const char* want;
  };
  const Case cases[] = {
      {"ab\r", OM_STATUS_LINE, "ab"},
      {"x\x7fyz\r", OM_STATUS_LINE, "yz"},  // erased by the line discipline
      {"\x04", OM_STATUS_EOF, "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::atomic<bool> done{false};
    char* line = nullptr;
    termios during{};
    std::thread reader([&] {
      line = om_readline(ed, "dumb> ");
      done = true;
    });
    std::string out = pty.read_until("dumb> ");
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_TRUE(test_same_modes(during, before));
    pty.send(c.typed);
    for (int i = 0; i < 200 && !done; ++i) out += pty.drain(10);
    reader.join();
    out += pty.drain(30);  // the rest of the echo, which the next case must not see
    EXPECT_EQ(om_last_readline_status(ed), c.status);
    EXPECT_EQ(line ? std::string(line) : "<null>", c.want);
    free(line);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << testing::PrintToString(out);
    EXPECT_EQ(out.substr(0, 6), "dumb> ");
  }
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
  EXPECT_EQ(s.ed->driver.editing, 0);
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
    EXPECT_EQ(ed->driver.editing, 0);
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
    EXPECT_EQ(ed->driver.editing, 0);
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

// After a resize the driver sends the terminal render's question and hands over its answers;
// keys typed while it waits for them stay keys, in order, and a size is asked about once.
TEST(Readline, TerminalIsAskedAfterAResize) {
  struct Case {
    const char* name;
    std::string answers;  // sent once the question came, around a key typed meanwhile
    std::string typed;
    std::string shows = typed;  // on screen
  };
  const Case cases[] = {
      {"answered", "c\x1b[>0;100;0c\x1b[1;6R", "c"},
      {"a key inside the answers", "\x1b[>0;100;0cd\x1b[1;6Re", "de"},
      {"silent", "f", "f"},
      // Answer-shaped text pasted while the answers are awaited is text, and the real answers
      // after the paste are still taken.
      {"a paste of answer-shaped text",
       "\x1b[200~g\x1b[12;5Rh\x1b[>0;10;1ci\x1b[201~\x1b[>0;100;0c\x1b[1;6R",
       "g\x1b[12;5Rh\x1b[>0;10;1ci", "g^[[12;5Rh^[[>0;10;1ci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readline_session s;
    s.start();
    s.type("ab");
    ASSERT_TRUE(s.wait_row(0, "> ab")) << s.screen.dump();
    const size_t before = s.out.size();
    s.pty.resize(100, 24);                                // wider: the first question is all
    ASSERT_TRUE(s.pump_until("\x1b[>c\x1b[6n", before));  // at the idle tick, unprompted
    s.type(c.answers);
    ASSERT_TRUE(s.wait_row(0, "> ab" + c.shows, 5000)) << s.screen.dump();
    s.pump(250);  // idle ticks at the same size ask nothing
    s.type("\r");
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.result(), "ab" + c.typed);
    size_t asked = 0;
    for (size_t at = s.out.find("\x1b[6n", before); at != std::string::npos;
         at = s.out.find("\x1b[6n", at + 1)) {
      ++asked;
    }
    EXPECT_EQ(asked, 1u);
  }
}

// After a narrowing the cursor the last frame saved is asked for once the first answers are in,
// and the cursor goes back where the first one said it is.
TEST(Readline, TheSavedCursorIsAskedAfterANarrowing) {
  readline_session s;
  s.start();
  s.type("abc");  // frames that move from the one before save the cursor
  ASSERT_TRUE(s.wait_row(0, "> abc")) << s.screen.dump();
  const size_t before = s.out.size();
  s.pty.resize(60, 24);
  ASSERT_TRUE(s.pump_until("\x1b[>c\x1b[6n", before));
  s.type("\x1b[>0;100;0c\x1b[1;6R");
  ASSERT_TRUE(
      s.pump_until("\x1b"
                   "8\x1b[6n\x1b[1;6H",
                   before));
  s.type("\x1b[1;2Rd");  // read before the resize
  ASSERT_TRUE(s.wait_row(0, "> abcd", 5000)) << s.screen.dump();
  s.type("\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.result(), "abcd");
  EXPECT_EQ(s.out.find("\x1b[6n", s.out.find("\x1b"
                                             "8\x1b[6n",
                                             before) +
                                      6),
            std::string::npos);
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
    SCOPED_TRACE("a NUL after a callback that left errno set");
    readline_session s;
    ASSERT_EQ(om_bind_key(
                  s.ed, OM_KEY_F1,
                  [](om_editor*, int32_t, void*, int32_t*) -> int32_t {
                    errno = EBADF;  // as any failed call the host made would
                    return 0;
                  },
                  nullptr),
              OM_OK);
    s.start();
    s.type("a" F1 + std::string("\0", 1) + "b\r");
    ASSERT_TRUE(s.finish(20000));
    EXPECT_EQ(s.status, OM_STATUS_LINE) << om_last_error(s.ed);
    EXPECT_EQ(s.result(), "ab");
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

namespace {

volatile sig_atomic_t term_seen = 0;
void on_term(int) {
  term_seen = 1;
}

}  // namespace

// The README's way to leave on SIGTERM: the handler sets a flag, the idle callback cancels. The
// tick comes a tenth of a second after the last key, or at once for a wait the signal cut short,
// and at least every tenth of a second while keys keep coming: under a key every 20 ms the
// readline ends within a few keys of the signal instead of once the typing stops.
TEST(Readline, SignalIsServedUnderAStreamOfKeys) {
  test_signal_scope on(SIGTERM, on_term);
  term_seen = 0;
  readline_session s(session_config(100000));
  std::atomic<int> ticks{0};
  ASSERT_EQ(om_set_idle_callback(
                s.ed,
                [](om_editor* ed, void* user) {
                  ++*static_cast<std::atomic<int>*>(user);
                  if (term_seen) {
                    EXPECT_EQ(om_cancel(ed), OM_OK);
                  }
                },
                &ticks),
            OM_OK);
  s.start();
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread typist([&] {
    while (!stop && sent < 400) {  // 8 s at most
      s.type("x");
      ++sent;
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
  s.pump(1000);
  const int ticks_in_a_second = ticks;
  const int sent_at_signal = sent;
  pthread_kill(s.thread.native_handle(), SIGTERM);
  const bool ended = s.finish(5000);
  const int sent_at_end = sent;
  stop = true;
  typist.join();
  ASSERT_TRUE(ended);
  EXPECT_GE(ticks_in_a_second, 5) << "the idle callback about ten times a second, keys or not";
  EXPECT_EQ(s.status, OM_STATUS_CANCELLED);
  EXPECT_LE(sent_at_end - sent_at_signal, 10) << "keys typed between the signal and the end";
  s.expect_terminal_restored();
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

// A host that serves a key on another thread while the callback waits for it (the readline
// layer's editor thread does so): a call from that thread is never taken for one that a jump
// left behind, so the text goes above the prompt and the line reads on. The test's own thread
// serves, whose stack lies above the readline's.
struct served_key {
  std::mutex lock;
  std::condition_variable changed;
  bool asked = false;
  bool served = false;
};

TEST(Readline, CallFromAnotherThreadWhileACallbackWaits) {
  readline_session s;
  served_key key;
  ASSERT_EQ(om_bind_key(
                s.ed, OM_KEY_F2,
                [](om_editor*, int32_t, void* user, int32_t*) -> int32_t {
                  auto* k = static_cast<served_key*>(user);
                  std::unique_lock<std::mutex> hold(k->lock);
                  k->asked = true;
                  k->changed.notify_all();
                  k->changed.wait(hold, [k] { return k->served; });
                  return 0;
                },
                &key),
            OM_OK);
  s.start();
  s.type("ab");
  ASSERT_TRUE(s.wait_row(0, "> ab"));
  s.type(F2);
  {
    std::unique_lock<std::mutex> hold(key.lock);
    ASSERT_TRUE(key.changed.wait_for(hold, std::chrono::seconds(5), [&] { return key.asked; }));
  }
  bool gave = false;
  EXPECT_EQ(om_print_above(
                s.ed,
                [](om_editor*, void* given, const char** chunk, size_t* n) -> int32_t {
                  bool* done = static_cast<bool*>(given);
                  *chunk = "from elsewhere\n";
                  *n = *done ? 0 : strlen(*chunk);
                  *done = true;
                  return 0;
                },
                &gave),
            OM_OK);
  {
    std::lock_guard<std::mutex> hold(key.lock);
    key.served = true;
  }
  key.changed.notify_all();
  ASSERT_TRUE(s.wait_row(0, "from elsewhere")) << s.screen.dump();
  ASSERT_TRUE(s.wait_row(1, "> ab")) << s.screen.dump();
  s.type("c\r");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(s.status, OM_STATUS_LINE);
  EXPECT_EQ(s.result(), "abc");
  s.expect_terminal_restored();
}

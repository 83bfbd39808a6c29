// The examples' way of leaving on a signal, with the library: the read in progress ends as
// cancelled with the terminal as it was found, and a handler the program installed is kept.
#include "leave_on_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ombrel/vorododur.hpp>
#include <thread>

#include "support/pty.h"
#include "support/scopes.h"

namespace {

void programs_own(int) {}

TEST(LeaveOnSignal, TheReadEndsWithTheTerminalRestored) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // Both put back once the example's handlers are done with.
    test_signal_scope term(SIGTERM, SIG_DFL);
    test_signal_scope hup(SIGHUP, SIG_DFL);
    leave_on_signal_record(0);
    test_pty pty(80, 24, /*raw=*/false);
    termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    om_config config;
    om_config_init(&config);
    config.input_fd = pty.slave;
    config.output_fd = pty.slave;
    ombrel::editor editor(config);
    const int signals[] = {SIGTERM, SIGHUP};
    ASSERT_EQ(leave_on_signal_catch(signals, 2), 0);
    std::atomic<int> ticks{0};
    ASSERT_TRUE(editor.on_idle([&](ombrel::editor& e) {
      ++ticks;
      leave_on_signal_tick(e.get());
    }));
    ombrel::read_result got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      got = editor.read_line("> ");
      done = true;
    });
    std::string out = pty.read_until("> ");
    pty.send("ab");
    out += pty.read_until("ab");
    while (ticks == 0) out += pty.drain(20);
    ASSERT_EQ(kill(getpid(), sig), 0);  // any thread may take it: the handler only records it
    for (int i = 0; i < 100 && !done; ++i) out += pty.drain(20);
    reader.join();
    out += pty.drain(20);
    EXPECT_EQ(got.status, ombrel::status::cancelled);
    EXPECT_EQ(got.line, std::nullopt);
    EXPECT_EQ(leave_on_signal_caught(), sig);
    termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(test_same_modes(after, before));
    size_t on = out.rfind("\x1b[?2004h");
    ASSERT_NE(on, std::string::npos);
    EXPECT_NE(out.find("\x1b[?2004l", on), std::string::npos);
  }
  leave_on_signal_record(0);
}

// A program's handler for any of the signals refuses them all, and changes none; an ignored
// signal stays ignored, as SIGHUP under nohup.
TEST(LeaveOnSignal, KeepsWhatTheProgramChose) {
  const int signals[] = {SIGTERM, SIGHUP};
  struct sigaction now {};
  {
    test_signal_scope term(SIGTERM, SIG_DFL);
    test_signal_scope hup(SIGHUP, programs_own);
    errno = 0;
    EXPECT_EQ(leave_on_signal_catch(signals, 2), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &programs_own);
  }
  {
    test_signal_scope term(SIGTERM, SIG_DFL);
    test_signal_scope hup(SIGHUP, SIG_IGN);
    EXPECT_EQ(leave_on_signal_catch(signals, 2), 0);
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &leave_on_signal_record);
    EXPECT_NE(now.sa_flags & SA_RESTART, 0);
    EXPECT_EQ(leave_on_signal_catch(signals, 2), 0);  // again: its own handler is no obstacle
  }
  const int uncatchable[] = {SIGKILL};
  errno = 0;
  EXPECT_EQ(leave_on_signal_catch(uncatchable, 1), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace

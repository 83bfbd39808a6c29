// Raw mode and bracketed paste on a real pseudo-terminal; pipes where a write must fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "input/input.h"
#include "support/editor.h"
#include "support/pty.h"
#include "support/scopes.h"

namespace {

struct pipe_pair {
  int fd[2] = {-1, -1};
  pipe_pair() { EXPECT_EQ(pipe(fd), 0); }
  ~pipe_pair() {
    if (fd[0] >= 0) close(fd[0]);
    if (fd[1] >= 0) close(fd[1]);
  }
  std::string read_all() {
    std::string out;
    fcntl(fd[0], F_SETFL, fcntl(fd[0], F_GETFL) | O_NONBLOCK);
    char chunk[256];
    for (ssize_t n; (n = read(fd[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    return out;
  }
};

void on_signal(int) {}

}  // namespace

TEST(TerminalMode, RawModeChangesExactlyTheListedFlagsAndIsRestored) {
  test_pty pty(80, 24, /*raw=*/false);
  test_editor ed(4096, nullptr, pty.slave, pty.slave);
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_EQ(om_mode_raw_on(ed.editor->state), 0);
  EXPECT_EQ(ed->io.raw_active, 1);
  EXPECT_TRUE(test_same_modes(ed->io.saved_termios, before));
  termios raw;
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  termios want = before;
  want.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  want.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  want.c_cflag |= CS8;
  want.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  want.c_cc[VMIN] = 0;
  want.c_cc[VTIME] = 1;
  EXPECT_TRUE(test_same_modes(raw, want));

  EXPECT_EQ(om_mode_raw_on(ed.editor->state), 0);  // already on: nothing is read again
  om_mode_raw_off(ed.editor->state);
  EXPECT_EQ(ed->io.raw_active, 0);
  termios after;
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(test_same_modes(after, before));
  om_mode_raw_off(ed.editor->state);  // off already: harmless
}

namespace {

// What the slave has to read within a tenth of a second, whatever its modes.
std::string test_read_waiting(int fd) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    char chunk[64];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

// Keys typed before a switch belong to whoever reads next, in either direction.
// A readline left by a jump can leave the terminal in the raw modes with the switch-off never
// made; the modes saved at the next switch-on are still the host's, so the host gets them back.
TEST(TerminalMode, RawModesLeftOnAreNeverSavedAsTheHosts) {
  test_pty pty(80, 24, /*raw=*/false);
  test_editor ed(4096, nullptr, pty.slave, pty.slave);
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_EQ(om_mode_raw_on(ed.editor->state), 0);
  ed->io.raw_active = false;  // the switch-off that never came
  ASSERT_EQ(om_mode_raw_on(ed.editor->state), 0);
  EXPECT_TRUE(test_same_modes(ed->io.saved_termios, before));
  om_mode_raw_off(ed.editor->state);
  termios after;
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(test_same_modes(after, before));
}

TEST(TerminalMode, SwitchingKeepsPendingInput) {
  test_pty pty(80, 24, /*raw=*/false);
  test_editor ed(4096, nullptr, pty.slave, pty.slave);
  pty.send("typed ahead\r");  // the cooked terminal turns Enter into LF
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(om_mode_raw_on(ed.editor->state), 0);
  EXPECT_EQ(test_read_waiting(pty.slave), "typed ahead\n");
  pty.send("next\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  om_mode_raw_off(ed.editor->state);
  EXPECT_EQ(test_read_waiting(pty.slave), "next\r");  // taken in raw: the CR stays
}

TEST(TerminalMode, ModesChangedUnderRawModeAreTakenBack) {
  test_pty pty(80, 24, /*raw=*/false);
  pipe_pair p;
  test_editor ed(4096, nullptr, pty.slave, p.fd[1]);
  om_state* st = ed.editor->state;
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  EXPECT_EQ(om_mode_take_back(st), 0);  // raw mode off: nothing to take back
  ASSERT_EQ(om_mode_raw_on(st), 0);
  ASSERT_EQ(om_mode_paste_on(st), 0);
  termios raw;
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(om_mode_take_back(st), 0);  // unchanged: nothing is set or sent
  EXPECT_EQ(p.read_all(), "\x1b[?2004h");

  // A shell that takes the terminal back from a stopped job sets its own modes.
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
  EXPECT_EQ(om_mode_take_back(st), 1);
  termios now;
  ASSERT_EQ(tcgetattr(pty.slave, &now), 0);
  EXPECT_TRUE(test_same_modes(now, raw));
  EXPECT_EQ(p.read_all(), "\x1b[?2004h");                      // the shell may have switched it off
  EXPECT_TRUE(test_same_modes(st->io.saved_termios, before));  // still the modes to restore

  om_mode_paste_off(st);
  om_mode_raw_off(st);
  ASSERT_EQ(tcgetattr(pty.slave, &now), 0);
  EXPECT_TRUE(test_same_modes(now, before));
}

TEST(TerminalMode, InputThatIsNotATerminalIsRefused) {
  pipe_pair p;
  test_editor ed(4096, nullptr, p.fd[0], p.fd[1]);
  errno = 0;
  EXPECT_NE(om_mode_raw_on(ed.editor->state), 0);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_STREQ(om_last_error(ed), "input file descriptor is not a terminal");
  EXPECT_EQ(ed->io.raw_active, 0);
}

TEST(TerminalMode, BracketedPasteSequencesComeInPairs) {
  pipe_pair p;
  test_editor ed(4096, nullptr, -1, p.fd[1]);
  ASSERT_EQ(om_mode_paste_on(ed.editor->state), 0);
  ASSERT_EQ(om_mode_paste_on(ed.editor->state), 0);  // on already: nothing is sent
  EXPECT_TRUE(ed->io.paste_on);
  om_mode_paste_off(ed.editor->state);
  om_mode_paste_off(ed.editor->state);  // off already: nothing is sent
  EXPECT_FALSE(ed->io.paste_on);
  EXPECT_EQ(p.read_all(), "\x1b[?2004h\x1b[?2004l");
}

// Switching raw mode back is the caller's: the paste switch touches only its own mode.
TEST(TerminalMode, FailedPasteSwitchOnLeavesThePasteModeOff) {
  test_pty pty(80, 24, /*raw=*/false);
  pipe_pair p;
  close(p.fd[0]);
  p.fd[0] = -1;
  test_sigpipe_ignored ignore;
  test_editor ed(4096, nullptr, pty.slave, p.fd[1]);
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_EQ(om_mode_raw_on(ed.editor->state), 0);
  EXPECT_NE(om_mode_paste_on(ed.editor->state), 0);
  EXPECT_STREQ(om_last_error(ed), "failed to enable bracketed paste");
  EXPECT_FALSE(ed->io.paste_on);
  EXPECT_TRUE(ed->io.raw_active);
  om_mode_paste_off(ed.editor->state);  // nothing was switched on: harmless
  om_mode_raw_off(ed.editor->state);
  termios after;
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(test_same_modes(after, before));
}

// The pipe is full, so the write blocks; a signal without SA_RESTART interrupts it, and the
// sequence must still arrive whole once the reader makes room.
TEST(TerminalMode, InterruptedWriteIsRepeated) {
  pipe_pair p;
  int flags = fcntl(p.fd[1], F_GETFL);
  fcntl(p.fd[1], F_SETFL, flags | O_NONBLOCK);
  std::string filler(4096, 'x');
  size_t filled = 0;
  for (ssize_t n; (n = write(p.fd[1], filler.data(), filler.size())) > 0;) filled += n;
  fcntl(p.fd[1], F_SETFL, flags);

  test_signal_scope on(SIGUSR1, on_signal);

  test_editor ed(4096, nullptr, -1, p.fd[1]);
  pthread_t writer = pthread_self();
  std::thread helper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(writer, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string drained;
    char chunk[4096];
    while (drained.size() < filled + 8) {
      ssize_t n = read(p.fd[0], chunk, sizeof chunk);
      if (n <= 0) break;
      drained.append(chunk, n);
    }
    EXPECT_EQ(drained.size(), filled + 8);
    EXPECT_EQ(drained.substr(filled), "\x1b[?2004h");
  });
  EXPECT_EQ(om_mode_paste_on(ed.editor->state), 0);
  helper.join();
}

// Frame output over a real pseudo-terminal: the exact bytes where they are the promise, and the
// byte writers under failing and interrupted descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "render/render.h"
#include "support/editor.h"
#include "support/pty.h"

namespace {

// A pipe whose read end a thread empties, so large writes cannot block the test.
struct frame_pipe {
  int fds[2] = {-1, -1};
  std::string got;
  std::thread reader;
  frame_pipe() {
    EXPECT_EQ(pipe(fds), 0);
    reader = std::thread([this] {
      char chunk[512];  // small reads, so the writer sees partial progress
      for (;;) {
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
      }
    });
  }
  // Everything written, once the write end is closed.
  const std::string& finish() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
    if (reader.joinable()) reader.join();
    return got;
  }
  ~frame_pipe() {
    finish();
    close(fds[0]);
  }
};

std::string frame_pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

TEST(FrameWriters, BytesReachTheTerminalExactly) {
  test_pty pty;
  EXPECT_EQ(om_write_all(pty.slave, "\r> ab", 5), 0);
  EXPECT_EQ(om_write_all(pty.slave, "", 0), 0);    // nothing to write is no failure
  EXPECT_EQ(om_wchar(pty.slave, 0x100 | 'x'), 0);  // only the low 8 bits
  EXPECT_EQ(om_write_cursor_up(pty.slave, 0), 0);
  EXPECT_EQ(om_write_cursor_up(pty.slave, -4), 0);
  EXPECT_EQ(om_write_cursor_up(pty.slave, 12), 0);
  EXPECT_EQ(om_write_cursor_forward(pty.slave, 0), 0);
  EXPECT_EQ(om_write_cursor_forward(pty.slave, 7), 0);
  EXPECT_EQ(pty.drain(), "\r> abx\x1b[12A\x1b[7C");
}

TEST(FrameWriters, FailedDescriptorsFail) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads: EPIPE
  EXPECT_EQ(om_write_all(fds[1], "abc", 3), -1);
  EXPECT_EQ(om_wchar(fds[1], 'a'), -1);
  EXPECT_EQ(om_write_cursor_up(fds[1], 1), -1);
  EXPECT_EQ(om_write_cursor_forward(fds[1], 1), -1);
  close(fds[1]);
  sigaction(SIGPIPE, &old, nullptr);

  EXPECT_EQ(om_write_all(-1, "abc", 3), -1);
  int devnull = open("/dev/null", O_WRONLY);
  EXPECT_EQ(om_write_all(devnull, "abc", 3), 0);
  close(devnull);

  test_pty pty;
  pty.close_master();  // hung up: the slave's writes fail with EIO
  EXPECT_EQ(om_write_all(pty.slave, "abc", 3), -1);
}

void frame_on_alarm(int) {}

TEST(FrameWriters, InterruptedAndShortWritesDeliverEverything) {
  // A timer without SA_RESTART interrupts the blocked writes: some return EINTR before any
  // byte, others return short. Either way every byte must arrive once, in order.
  struct sigaction on {
  }, old{};
  on.sa_handler = frame_on_alarm;
  sigaction(SIGALRM, &on, &old);
  itimerval every{{0, 500}, {0, 500}}, off{};
  std::string bytes = frame_pattern(size_t{8} << 20);
  frame_pipe p;
  setitimer(ITIMER_REAL, &every, nullptr);
  int r = om_write_all(p.fds[1], bytes.data(), bytes.size());
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(p.finish() == bytes);
}

TEST(FrameWriters, GatheredOutputKeepsOrderPastOneWrite) {
  // More than one write can take: the gathered bytes go out in pieces, still in order.
  std::string bytes = frame_pattern(300000);
  frame_pipe p;
  {
    om_render_out out(p.fds[1]);
    for (size_t i = 0; i < bytes.size(); i += 1000) om_render_out_bytes(&out, &bytes[i], 1000);
    om_render_out_spaces(&out, 70000);
    om_render_out_address(&out, -3, 4);
    om_render_out_up(&out, 0);
    om_render_out_up(&out, 2);
    EXPECT_EQ(om_render_out_flush(&out), 0);
    EXPECT_EQ(out.sent, bytes.size() + 70000 + 6 + 4);
  }
  EXPECT_TRUE(p.finish() == bytes + std::string(70000, ' ') + "\x1b[1;5H\x1b[2A");
}

}  // namespace

/*
 * Opens a pseudo-terminal pair and lets a test act as the terminal on the master while the code
 * under test uses the slave. The master is non-blocking, so the methods that wait pair it with
 * poll and try again; the slave keeps blocking I/O. Keys go in through send or send_some, and
 * output comes back through drain, read_until or collect. A test_player runs a step on its own
 * thread and waits for output between steps, so the pty must outlive it.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

test_pty::test_pty(int cols, int rows, bool raw) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  if (raw) {
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  // The flags are read first so that the others survive. Without O_NONBLOCK, send_some would wait
  // on a full master instead of returning 0.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

test_pty::~test_pty() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

void test_pty::resize(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master, TIOCSWINSZ, &ws);
}

void test_pty::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{master, POLLOUT, 0};
      poll(&p, 1, 10);
      continue;
    }
    if (n <= 0) throw std::runtime_error("write to pty master");
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

size_t test_pty::send_some(std::string_view bytes) {
  ssize_t n = write(master, bytes.data(), bytes.size());
  return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string test_pty::drain(int quiet_ms) {
  std::string out;
  char chunk[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // The quiet period starts again after each chunk: with 50 ms, output arriving every 30 ms
    // keeps the loop going.
    int r = poll(&p, 1, quiet_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // EIO once the slave side is closed
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

std::string test_pty::read_until(std::string_view needle, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string out;
  char chunk[4096];
  // The whole text is searched each round, so a needle split between two reads is still found. The
  // result may run on past it.
  while (out.find(needle) == std::string::npos) {
    // The wait shrinks towards one fixed deadline, so steady output cannot extend it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) break;
    pollfd p{master, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

std::string test_pty::collect(int timeout_ms) {
  static constexpr std::string_view marker = "\x01\x02collected\x03\x04";
  std::string_view rest = marker;
  while (!rest.empty()) {
    // Bytes leave the master in the order the slave wrote them, so what precedes the marker is the
    // earlier output.
    ssize_t n = write(slave, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to pty slave");
    rest.remove_prefix(static_cast<size_t>(n));
  }
  std::string out = read_until(marker, timeout_ms);
  size_t at = out.find(marker);
  if (at == std::string::npos) throw std::runtime_error("pty marker not seen");
  out.erase(at);  // nothing follows the marker: the slave wrote nothing after it
  return out;
}

void test_pty::close_master() {
  if (master >= 0) close(master);
  // Keeps the destructor, or a second call, from closing the descriptor again.
  master = -1;
}

void test_pty::wait_output(int wait_ms) {
  pollfd p{master, POLLIN, 0};
  poll(&p, 1, wait_ms);
}

bool test_pty::raw_on() const {
  termios t;
  return tcgetattr(slave, &t) == 0 && !(t.c_lflag & ICANON);
}

bool test_same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

test_player::test_player(test_pty& pty, std::function<int()> step) {
  thread_ = std::thread([this, &pty, step = std::move(step)] {
    sigset_t interruptions;
    sigemptyset(&interruptions);
    for (int sig : {SIGALRM, SIGUSR1, SIGUSR2, SIGCHLD, SIGWINCH}) sigaddset(&interruptions, sig);
    // The mask applies to the calling thread, so it is set inside the lambda, not in the
    // constructor.
    pthread_sigmask(SIG_BLOCK, &interruptions, nullptr);
    while (!done_) pty.wait_output(step());
  });
}

test_player::~test_player() {
  // Must come before the join, which waits for the step in progress and its wait to finish.
  done_ = true;
  thread_.join();
}

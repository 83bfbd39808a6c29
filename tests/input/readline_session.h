// om_readline on its own thread over a real pseudo-terminal: the test types on the master, reads
// every byte the editor writes, and feeds them to a libvterm screen.
#pragma once

#include <gtest/gtest.h>
#include <ombrel/vorododur.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/editor.h"
#include "support/pty.h"
#include "support/scopes.h"
#include "support/screen.h"

inline om_config session_config(size_t max_line_len = 4096) {
  om_config c;
  om_config_init(&c);
  c.max_line_len = max_line_len;
  return c;
}

struct readline_session {
  test_pty pty;
  om_config config;
  test_editor ed;
  test_screen screen;
  termios before{};
  std::string out;  // every byte the editor wrote
  std::thread thread;
  std::atomic<bool> done{false};
  char* line = nullptr;
  int32_t status = -1;

  explicit readline_session(om_config c = session_config(), int cols = 80, int rows = 24)
      : pty(cols, rows, /*raw=*/false),
        config(with_fds(c, pty.slave)),
        ed(config),
        screen(cols, rows) {
    tcgetattr(pty.slave, &before);
  }
  readline_session(const readline_session&) = delete;
  readline_session& operator=(const readline_session&) = delete;
  ~readline_session() {
    if (thread.joinable()) {
      pty.close_master();  // a test that failed midway: the hang-up ends the readline
      thread.join();
    }
    free(line);
  }

  static om_config with_fds(om_config c, int fd) {
    c.input_fd = fd;
    c.output_fd = fd;
    return c;
  }

  // Starts the readline and waits for its first frame, so nothing typed is seen cooked. After a
  // readline has finished, starts the next one on the same editor.
  void start(const char* prompt = "> ", const char* shows = nullptr) {
    size_t base = out.size();
    free(line);
    line = nullptr;
    done = false;
    thread = std::thread([this, prompt] {
      line = om_readline(ed, prompt);
      status = om_last_readline_status(ed);
      done = true;
    });
    ASSERT_TRUE(pump_until("\x1b[?2004h", base));
    size_t from = out.find("\x1b[?2004h", base);
    const char* want = shows ? shows : (prompt ? prompt : "> ");
    if (*want) {
      ASSERT_TRUE(pump_until(want, from)) << screen.dump();
    }
  }

  void type(std::string_view bytes) { pty.send(bytes); }

  // Reads what the editor writes for ms milliseconds.
  void pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) read_some(10);
  }

  bool pump_until(std::string_view needle, size_t from, int timeout_ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.find(needle, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      read_some(10);
    }
    return true;
  }

  // Until the screen's row r shows text.
  bool wait_row(int r, std::string_view text, int timeout_ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (screen.row(r) != text) {
      if (std::chrono::steady_clock::now() >= end) return false;
      read_some(10);
    }
    return true;
  }

  // Waits for the readline to return, reading its output meanwhile.
  bool finish(int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done) {
      if (std::chrono::steady_clock::now() >= end) return false;
      read_some(10);
    }
    thread.join();
    if (pty.master >= 0) pump(30);
    return true;
  }

  std::string result() const { return line ? line : "<null>"; }

  // Modes restored and bracketed paste switched off after it was switched on.
  void expect_terminal_restored() {
    termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(test_same_modes(after, before));
    EXPECT_EQ(ed->io.raw_active, 0);
    size_t on = out.find("\x1b[?2004h");
    ASSERT_NE(on, std::string::npos);
    EXPECT_NE(out.find("\x1b[?2004l", on + 8), std::string::npos);
  }

 private:
  void read_some(int wait_ms) {
    if (pty.master < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      return;
    }
    pollfd p{pty.master, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    char chunk[4096];
    ssize_t n = read(pty.master, chunk, sizeof chunk);
    if (n <= 0) return;
    out.append(chunk, static_cast<size_t>(n));
    screen.feed(std::string_view(chunk, static_cast<size_t>(n)));
  }
};

// What the emulator tests share: commands run through a shell, bytes spelled in hex for
// xterm_replay.js, and a tmux pane fed through a FIFO.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/shown_layout.h"

// What the command writes to its standard output; status, when given, gets pclose's.
inline std::string emulator_run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// The lines of a replay's output, without their line feeds.
inline std::vector<std::string> emulator_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t eol = out.find('\n', at);
    if (eol == std::string::npos) eol = out.size();
    lines.push_back(out.substr(at, eol - at));
    at = eol + 1;
  }
  return lines;
}

// A test's parameter name from a case's free text: every byte but a letter or digit becomes '_'.
inline std::string emulator_test_name(std::string name) {
  for (char& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

inline std::string emulator_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A tmux pane that copies a FIFO to its terminal, on a server of its own: what is written to
// fifo is what the pane's terminal gets.
struct emulator_tmux_pane {
  std::string dir;
  std::string socket;
  int fifo = -1;

  emulator_tmux_pane() = default;
  emulator_tmux_pane(const emulator_tmux_pane&) = delete;
  emulator_tmux_pane& operator=(const emulator_tmux_pane&) = delete;
  ~emulator_tmux_pane() {
    if (fifo >= 0) close(fifo);
    if (!socket.empty()) tm("kill-server");
    if (!dir.empty()) {
      unlink((dir + "/frames").c_str());
      rmdir(dir.c_str());
    }
  }

  std::string tm(const std::string& args, int* status = nullptr) const {
    return emulator_run(
        "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + socket + " -f /dev/null " + args + " 2>&1", status);
  }

  // Starts session on the server named name, with the tmux commands in more after it, and opens
  // the FIFO. On failure why says what tmux did wrong, and stays empty when the system did.
  bool open_pane(const std::string& name, const std::string& session, int cols, int rows,
                 const std::string& more, std::string* why) {
    char tmpl[] = "/tmp/vorododur-tmux-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir = tmpl;
    socket = name;
    std::string path = dir + "/frames";
    if (mkfifo(path.c_str(), 0600) != 0) return false;
    int status = -1;
    std::string err =
        tm("new-session -d -s " + session + " -x " + std::to_string(cols) + " -y " +
               std::to_string(rows) + " 'stty raw -echo && exec cat " + path + "'" + more,
           &status);
    if (status != 0) {
      *why = "tmux new-session: " + err;
      return false;
    }
    // The reader opens the FIFO once stty is done; until then there is nobody to write to.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((fifo = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fifo < 0) {
      *why = "the tmux pane did not open its FIFO";
      return false;
    }
    fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
};

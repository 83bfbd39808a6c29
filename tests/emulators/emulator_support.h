// What the emulator tests share: one interface to every terminal they replay the library's bytes
// into (libvterm, xterm.js headless in its two width modes, VTE, tmux, GNU screen, kitty, xterm,
// rxvt-unicode), the one picture each leaves, and the play that sends every case of a suite into
// all of them before the first test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "render/render.h"
#include "support/screen.h"
#include "support/shown_layout.h"
#include "support/utf8.h"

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

// Host text printed above the prompt in one chunk: om_output_print_above's producer.
struct emulator_message {
  std::string text;
  bool given = false;
};

inline int32_t emulator_producer(om_editor*, void* user, const char** chunk, size_t* length) {
  auto* m = static_cast<emulator_message*>(user);
  *chunk = m->text.data();
  *length = m->given ? 0 : m->text.size();  // the next call ends the text
  m->given = true;
  return 0;
}

// A screen and its cursor. A row is the text of its cells, a blank one a space, trailing blanks
// dropped.
struct emulator_picture {
  std::vector<std::string> rows;
  // For each row, where each cell's text starts: its byte offset in the row's text and its
  // column. Empty where the terminal does not tell (tmux, VTE).
  std::vector<std::vector<std::pair<size_t, int>>> starts;
  int cursor_row = -1;
  int cursor_col = -1;
  std::string under;     // what the cell under the cursor holds: "" when blank, or not told (VTE)
  int history_grew = 0;  // rows the bytes fed last pushed into the scrollback, where told (tmux)
};

// A terminal the tests feed bytes and resizes. One that runs later, in one process for every
// case (a script), queues its pictures and cannot tell its cursor in the meantime.
struct emulator_terminal {
  virtual ~emulator_terminal() = default;
  virtual void feed(const std::string& bytes) = 0;
  virtual void resize(int cols, int rows) = 0;
  // Where it would report its cursor now, from 0; false when it cannot be told yet.
  virtual bool cursor(int* row, int* col) = 0;
  virtual void picture() = 0;  // what it shows once all that was fed is drawn: now, or queued
  std::vector<emulator_picture> pictures;
  std::string failure;  // why it could not show what it was given; empty while it can
};

// libvterm, as tests/support feeds it. It cuts its rows at a new width.
struct emulator_libvterm : emulator_terminal {
  test_screen screen;

  emulator_libvterm(int cols, int rows) : screen(cols, rows) {}
  void feed(const std::string& bytes) override { screen.feed(bytes); }
  void resize(int cols, int rows) override {
    vterm_set_size(screen.vt, rows, cols);
    screen.cols = cols;
    screen.rows = rows;
  }
  bool cursor(int* row, int* col) override {
    *row = screen.cursor_row();
    *col = screen.cursor_col();
    return true;
  }

  std::string cell(int row, int col, int* width) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen.screen, VTermPos{row, col}, &cell);
    *width = cell.width > 0 ? cell.width : 1;
    std::string out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
      out += test_utf8(cell.chars[i]);
    }
    return out;
  }

  void picture() override {
    emulator_picture p;
    for (int r = 0; r < screen.rows; ++r) {
      std::string text;
      std::vector<std::pair<size_t, int>> starts;
      for (int col = 0, w; col < screen.cols; col += w) {
        std::string c = cell(r, col, &w);
        starts.emplace_back(text.size(), col);
        text += c.empty() ? " " : c;
      }
      text = test_rtrim(text);
      while (!starts.empty() && starts.back().first >= text.size()) starts.pop_back();
      p.rows.push_back(text);
      p.starts.push_back(starts);
    }
    p.cursor_row = screen.cursor_row();
    p.cursor_col = screen.cursor_col();
    int w;
    p.under = cell(p.cursor_row, p.cursor_col, &w);
    if (p.under == " ") p.under.clear();
    pictures.push_back(p);
  }
};

// A terminal that a replayer program plays later: xterm_replay.js or vte_replay.py, which read
// the same script. What it is fed and each resize are written down, and a check at each picture.
struct emulator_scripted : emulator_terminal {
  std::string script;
  size_t checks = 0;

  emulator_scripted(int cols, int rows)
      : script("screen " + std::to_string(cols) + " " + std::to_string(rows) + "\n") {}
  void feed(const std::string& bytes) override { script += "bytes " + emulator_hex(bytes) + "\n"; }
  void resize(int cols, int rows) override {
    script += "resize " + std::to_string(cols) + " " + std::to_string(rows) + "\n";
  }
  bool cursor(int*, int*) override { return false; }
  void picture() override {
    script += "check\n";
    ++checks;
  }
};

// A replayer's pictures: "check ROW COL" (the cursor), then "@UNDER" and each row's "|TEXT" and
// "#B:C ..." (its cells' starts), of which vte_replay.py prints only the rows.
inline std::vector<emulator_picture> emulator_parse_checks(const std::string& out) {
  std::vector<emulator_picture> pictures;
  for (const std::string& line : emulator_lines(out)) {
    if (line.rfind("check ", 0) == 0) {
      emulator_picture p;
      if (sscanf(line.c_str(), "check %d %d", &p.cursor_row, &p.cursor_col) != 2) break;
      pictures.push_back(p);
    } else if (line.empty() || pictures.empty()) {
      continue;
    } else if (line[0] == '@') {
      pictures.back().under = line.substr(1);
    } else if (line[0] == '|') {
      pictures.back().rows.push_back(test_rtrim(line.substr(1)));
    } else if (line[0] == '#') {
      std::vector<std::pair<size_t, int>> starts;
      for (const char* q = line.c_str() + 1; *q;) {
        size_t offset;
        int col, used = 0;
        if (sscanf(q, " %zu:%d%n", &offset, &col, &used) != 2) break;
        starts.emplace_back(offset, col);
        q += used;
      }
      pictures.back().starts.push_back(starts);
    }
  }
  return pictures;
}

// Runs command with script on its standard input. Its output, or false and why.
inline bool emulator_run_script(const std::string& command, const std::string& script,
                                std::string* out, std::string* why) {
  char path[] = "/tmp/vorododur-script-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    *why = std::string("mkstemp: ") + strerror(errno);
    return false;
  }
  const bool wrote = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  int status = -1;
  if (wrote) *out = emulator_run(command + " < " + path, &status);
  unlink(path);
  if (!wrote) {
    *why = "could not write the script for " + command;
  } else if (status != 0) {
    *why = command + " failed (status " + std::to_string(status) + ")";
  }
  return wrote && status == 0;
}

// A program that plays the scripts of many terminals in one process, or why it cannot run here:
// then the tests it serves fail where the environment asked for it by name, and are skipped
// elsewhere.
struct emulator_replayer {
  std::string command;
  std::string why_not;
  bool required = false;
};

// The node_modules folder that holds xterm.js headless and its unicode11 addon: the one
// VORODODUR_XTERM_MODULES names, else the build's own; with node to run them. Empty, and why,
// when there is none.
inline std::string emulator_find_xterm_modules(std::string* why_not, bool* named) {
  const char* env = getenv("VORODODUR_XTERM_MODULES");
  *named = env && *env;
  const std::string dir = *named ? env : VORODODUR_XTERM_MODULES_DEFAULT;
  struct stat st;
  if (stat((dir + "/@xterm/headless/package.json").c_str(), &st) != 0 ||
      stat((dir + "/@xterm/addon-unicode11/package.json").c_str(), &st) != 0) {
    *why_not = "no @xterm/headless and @xterm/addon-unicode11 in " + dir;
    const std::string parent = dir.substr(0, dir.rfind('/'));
    if (*named) {
      *why_not += ", which VORODODUR_XTERM_MODULES names";
    } else {
      *why_not += "; install them with: mkdir -p " + parent +
                  " && cp " VORODODUR_EMULATORS_DIR "/package.json " VORODODUR_EMULATORS_DIR
                  "/package-lock.json " +
                  parent + " && (cd " + parent + " && npm ci --ignore-scripts)";
    }
    return "";
  }
  if (system("node --version >/dev/null 2>&1") != 0) {
    *why_not = "node is not installed (Debian package nodejs)";
    return "";
  }
  return dir;
}

// xterm.js headless with its default widths (Unicode 6) or the unicode11 addon's. Asked for by
// name and missing, its tests fail.
inline emulator_replayer emulator_xterm_js(const char* widths) {
  emulator_replayer r;
  const std::string modules = emulator_find_xterm_modules(&r.why_not, &r.required);
  if (!modules.empty()) {
    r.command = "node " VORODODUR_EMULATORS_DIR "/xterm_replay.js '" + modules + "' " + widths;
  }
  return r;
}

// VTE, through Python on a virtual X display.
inline emulator_replayer emulator_vte() {
  emulator_replayer r;
  if (system("command -v xvfb-run >/dev/null && /usr/bin/python3 -c \"import gi; "
             "gi.require_version('Vte', '2.91')\" 2>/dev/null") != 0) {
    r.why_not = "no xvfb-run or VTE for Python (gir1.2-vte-2.91)";
  } else {
    r.command = "xvfb-run -a /usr/bin/python3 " VORODODUR_EMULATORS_DIR "/vte_replay.py";
  }
  return r;
}

// Plays the terminals' scripts one after the other in one process of r, and gives each its
// pictures.
inline void emulator_replay(const emulator_replayer& r,
                            const std::vector<emulator_scripted*>& terms) {
  std::string script;
  for (const emulator_scripted* t : terms) script += t->script;
  std::string out, why;
  if (!emulator_run_script(r.command, script, &out, &why)) {
    for (emulator_scripted* t : terms) t->failure = why;
    return;
  }
  std::vector<emulator_picture> all = emulator_parse_checks(out);
  size_t k = 0;
  for (emulator_scripted* t : terms) {
    for (size_t c = 0; c < t->checks && k < all.size(); ++c) t->pictures.push_back(all[k++]);
    if (t->pictures.size() != t->checks || (t == terms.back() && k != all.size())) {
      t->failure = r.command + " gave " + std::to_string(all.size()) + " pictures for " +
                   std::to_string(k) + " checks and more";
    }
  }
}

// The first count rows of capture-pane's output from at, trailing blanks dropped.
inline std::vector<std::string> emulator_pane_rows(const std::string& out, size_t at, int count) {
  std::vector<std::string> rows;
  for (int r = 0; r < count; ++r) {
    size_t eol = at < out.size() ? out.find('\n', at) : std::string::npos;
    if (eol == std::string::npos) eol = out.size();
    rows.push_back(test_rtrim(at < eol ? out.substr(at, eol - at) : ""));
    at = eol + 1;
  }
  return rows;
}

// tmux: a pane that copies a FIFO to its terminal, on a server of its own, whose window keeps
// the size the test gives it. A window title written after the bytes tells when tmux has drawn
// everything before it.
struct emulator_tmux : emulator_terminal {
  std::string dir;
  std::string socket;
  int fifo = -1;
  int rows_now;
  int serial = 0;
  bool settled = false;  // nothing fed or resized since the last settle
  int history_now = 0;   // the scrollback's rows at the last settle
  int history_before = 0;

  // name tells this server from the others running at once; failure says why none started.
  emulator_tmux(int cols, int rows, const std::string& name) : rows_now(rows) {
    start(name, cols, rows);
  }
  emulator_tmux(const emulator_tmux&) = delete;
  emulator_tmux& operator=(const emulator_tmux&) = delete;
  ~emulator_tmux() override {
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

  void start(const std::string& name, int cols, int rows) {
    char tmpl[] = "/tmp/vorododur-tmux-XXXXXX";
    if (!mkdtemp(tmpl)) {
      failure = std::string("mkdtemp: ") + strerror(errno);
      return;
    }
    dir = tmpl;
    socket = "vorododur-" + name + "-" + std::to_string(getpid());
    std::string path = dir + "/frames";
    if (mkfifo(path.c_str(), 0600) != 0) {
      failure = std::string("mkfifo: ") + strerror(errno);
      return;
    }
    int status = -1;
    std::string err =
        tm("new-session -d -s pane -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
               " 'stty raw -echo && exec cat " + path + "' \\; set -g window-size manual",
           &status);
    if (status != 0) {
      failure = "tmux new-session: " + err;
      return;
    }
    // The reader opens the FIFO once stty is done; until then there is nobody to write to.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((fifo = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fifo < 0) {
      failure = "the tmux pane did not open its FIFO";
      return;
    }
    fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
  }

  bool send(const std::string& bytes) {
    if (!failure.empty()) return false;
    if (write(fifo, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      failure = std::string("write to the tmux pane: ") + strerror(errno);
      return false;
    }
    return true;
  }

  // Waits until tmux has drawn everything written so far, then gives format's fields and, when
  // rows is given, what the pane shows.
  bool settle(const std::string& format, std::string* fields,
              std::vector<std::string>* rows = nullptr) {
    const std::string mark = "vorododur-settled-" + std::to_string(++serial);
    if (!send("\x1b]2;" + mark + "\x1b\\")) return false;
    const std::string ask = "display-message -p -t pane '#{pane_title}|#{history_size}|" + format +
                            "'" + (rows ? " \\; capture-pane -p -t pane" : "");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string out = tm(ask);
      size_t eol = out.find('\n');
      if (out.rfind(mark + "|", 0) == 0 && eol != std::string::npos) {
        size_t at = mark.size() + 1;
        int used = 0;
        sscanf(out.c_str() + at, "%d|%n", &history_now, &used);
        at += static_cast<size_t>(used);
        *fields = out.substr(at, eol - at);
        if (rows) *rows = emulator_pane_rows(out, eol + 1, rows_now);
        settled = true;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    failure = "tmux did not draw what it was sent within 20 s";
    return false;
  }

  void feed(const std::string& bytes) override {
    std::string ignored;
    if (!settled && !settle("", &ignored)) return;
    history_before = history_now;
    settled = false;
    send(bytes);
  }
  void resize(int cols, int rows) override {
    std::string ignored;
    if (!settle("", &ignored)) return;
    tm("resize-window -t pane -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    rows_now = rows;
    settled = false;
  }
  bool cursor(int* row, int* col) override {
    std::string at;
    return settle("#{cursor_y}|#{cursor_x}", &at) && sscanf(at.c_str(), "%d|%d", row, col) == 2;
  }
  void picture() override {
    emulator_picture p;
    std::string at;
    if (!settle("#{cursor_y}|#{cursor_x}|#{cursor_character}", &at, &p.rows)) return;
    int used = 0;
    sscanf(at.c_str(), "%d|%d|%n", &p.cursor_row, &p.cursor_col, &used);
    p.under = at.substr(static_cast<size_t>(used));
    if (p.under == " ") p.under.clear();
    p.history_grew = history_now - history_before;
    pictures.push_back(p);
  }
};

// A terminal whose window runs screen_pane.py, which copies what the test writes to a FIFO to the
// window and asks the terminal where its cursor is: an answer tells that the terminal has drawn
// everything before the question. Each has a folder of its own for the FIFO and the answers.
struct emulator_pane : emulator_terminal {
  std::string dir;
  int fifo = -1;
  size_t answered = 0;
  int rows_now;
  const char* who;  // the terminal's name in a failure

  emulator_pane(int rows, const char* name) : rows_now(rows), who(name) {}
  ~emulator_pane() override {
    if (fifo >= 0) close(fifo);
    if (!dir.empty()) emulator_run("rm -rf '" + dir + "'");
  }
  emulator_pane(const emulator_pane&) = delete;
  emulator_pane& operator=(const emulator_pane&) = delete;

  std::string frames() const { return dir + "/frames"; }
  std::string answers() const { return dir + "/answers"; }
  // The command line of the window's program.
  std::vector<std::string> pane_command() const {
    return {"python3", VORODODUR_EMULATORS_DIR "/screen_pane.py", frames(), answers()};
  }

  // The folder, its FIFO and the answers' file.
  bool make_dir(const std::string& prefix) {
    std::string tmpl = "/tmp/vorododur-" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      failure = std::string("mkdtemp: ") + strerror(errno);
      return false;
    }
    dir = tmpl;
    if (mkfifo(frames().c_str(), 0600) != 0) {
      failure = std::string("mkfifo: ") + strerror(errno);
      return false;
    }
    close(open(answers().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    return true;
  }

  // Once the window's program opened the FIFO: until then there is nobody to write to.
  bool open_fifo() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((fifo = open(frames().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fifo < 0) {
      failure = std::string("the ") + who + " window did not open its FIFO: " + strerror(errno);
      if (FILE* f = fopen((dir + "/log").c_str(), "re")) {
        char said[2048];
        const size_t n = fread(said, 1, sizeof said, f);
        fclose(f);
        if (n > 0) failure += "; it said: " + std::string(said, n);
      }
      return false;
    }
    fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  bool send(const std::string& line) {
    if (!failure.empty()) return false;
    if (write(fifo, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      failure = std::string("write to the ") + who + " window: " + strerror(errno);
      return false;
    }
    return true;
  }

  // Waits until the terminal has drawn everything sent so far; where its cursor is then, from 0,
  // and the size its window has.
  bool settle(int* row, int* col, int* cols = nullptr, int* rows = nullptr) {
    if (!send("q\n")) return false;
    ++answered;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<std::string> lines;
      if (FILE* f = fopen(answers().c_str(), "re")) {
        char line[256];
        while (fgets(line, sizeof line, f)) lines.emplace_back(line);
        fclose(f);
      }
      if (lines.size() >= answered && lines[answered - 1].back() == '\n') {
        char hex[128];
        int c = 0, r = 0;
        if (sscanf(lines[answered - 1].c_str(), "%127s %d %d", hex, &c, &r) != 3) break;
        std::string said;
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
          said += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
        }
        if (sscanf(said.c_str(), "\x1b[%d;%dR", row, col) != 2) break;
        --*row;
        --*col;
        if (cols) *cols = c;
        if (rows) *rows = r;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    failure = std::string(who) + " did not answer where its cursor is within 20 s";
    return false;
  }

  // The terminal gives its window the new size once it has moved the rows.
  void wait_for_size(int cols, int rows) {
    rows_now = rows;
    int row, col, c, r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (settle(&row, &col, &c, &r) && (c != cols || r != rows)) {
      if (std::chrono::steady_clock::now() > deadline) {
        failure = std::string(who) + " did not take the size " + std::to_string(cols) + "x" +
                  std::to_string(rows) + " within 20 s";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void feed(const std::string& bytes) override { send("b " + emulator_hex(bytes) + "\n"); }
  bool cursor(int* row, int* col) override { return settle(row, col); }
};

// Starts program with args and env, the child of a process that has other threads: everything
// it needs is made before the fork. With master, on a new pseudo-terminal of that size; else
// what it writes goes to the file log.
inline pid_t emulator_spawn(std::vector<std::string> args, std::vector<std::string> env,
                            int* master, int cols, int rows, const std::string& log = "") {
  if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  const pid_t pid = master ? forkpty(master, nullptr, nullptr, &ws) : fork();
  const char* log_path = log.empty() ? "/dev/null" : log.c_str();
  if (pid == 0) {
    if (!master) {
      const int null = open("/dev/null", O_RDWR);
      const int out = open(log_path, O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(null, 0);
      dup2(out, 1);
      dup2(out, 2);
    }
    // The other threads' pipes and FIFOs too: held open here, they would keep a reader waiting
    // for an end that never comes.
    close_range(3, ~0U, 0);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The child's end: asked to stop, then made to.
inline void emulator_end(pid_t pid) {
  if (pid <= 0) return;
  int status;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
}

// A replayer that plays a case as it goes, in a process of its own, so that the terminal can say
// where its cursor is while the case plays, as it does when asked: xterm.js headless, a process
// for each case, or VTE, one process for the cases one after the other (start begins each).
struct emulator_live : emulator_terminal {
  pid_t pid = -1;
  int to = -1;
  FILE* from = nullptr;
  int rows_now = 0;
  int lines_per_row;  // of a picture: "|TEXT", and "#..." from xterm.js
  bool under;         // a picture's "@UNDER" line, from xterm.js
  std::string stopped;

  emulator_live(std::vector<std::string> args, int per_row, bool with_under)
      : lines_per_row(per_row), under(with_under) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close_range(3, ~0U, 0);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = fdopen(out[0], "r");
    if (pid < 0) stopped = std::string("fork: ") + strerror(errno);
  }
  ~emulator_live() override {
    if (to >= 0) close(to);  // the end of its input ends it
    if (from) fclose(from);
    emulator_end(pid);
  }
  void start(int cols, int rows) {
    failure = stopped;
    pictures.clear();
    rows_now = rows;
    send("screen " + std::to_string(cols) + " " + std::to_string(rows) + "\n");
  }
  void send(const std::string& line) {
    if (to < 0 || !failure.empty()) return;
    for (size_t off = 0; off < line.size();) {
      const ssize_t n = write(to, line.data() + off, line.size() - off);
      if (n <= 0) {
        failure = stopped = "the replayer stopped taking its input";
        return;
      }
      off += static_cast<size_t>(n);
    }
  }
  bool read_line(std::string* line) {
    char buf[4096];
    line->clear();
    while (from && fgets(buf, sizeof buf, from)) {
      *line += buf;
      if (!line->empty() && line->back() == '\n') return true;
    }
    if (failure.empty()) failure = stopped = "the replayer ended while it was asked";
    return false;
  }

  void feed(const std::string& bytes) override { send("bytes " + emulator_hex(bytes) + "\n"); }
  void resize(int cols, int rows) override {
    rows_now = rows;
    send("resize " + std::to_string(cols) + " " + std::to_string(rows) + "\n");
  }
  bool cursor(int* row, int* col) override {
    send("cursor\n");
    std::string line;
    return failure.empty() && read_line(&line) &&
           sscanf(line.c_str(), "cursor %d %d", row, col) == 2;
  }
  void picture() override {
    send("check\n");
    std::string text, line;
    const int lines = 1 + (under ? 1 : 0) + lines_per_row * rows_now;
    for (int i = 0; i < lines && failure.empty() && read_line(&line); ++i) text += line;
    for (emulator_picture& p : emulator_parse_checks(text)) pictures.push_back(std::move(p));
  }
};

// GNU screen, attached to a pseudo-terminal of the test's own, whose size screen's window follows
// as it follows any display's, on a socket folder of its own. The picture is screen's hardcopy.
struct emulator_screen : emulator_pane {
  std::string session;
  int master = -1;
  pid_t client = -1;
  std::thread drain;  // the display's output, read so that screen never waits on it
  std::atomic<bool> stop{false};
  int serial = 0;

  emulator_screen(int cols, int rows, const std::string& name) : emulator_pane(rows, "screen") {
    start(name, cols, rows);
  }
  ~emulator_screen() override {
    if (fifo >= 0) close(fifo);
    fifo = -1;
    if (client > 0) {
      sc("-X quit");
      emulator_end(client);
    }
    if (master >= 0) shutdown_drain();
  }

  // Another thread's child may hold the pseudo-terminal open, so the drain is told to stop.
  void shutdown_drain() {
    stop = true;
    if (drain.joinable()) drain.join();
    close(master);
    master = -1;
  }

  std::string sc(const std::string& args, int* status = nullptr) const {
    return emulator_run(
        "env SCREENDIR='" + dir + "/sockets' screen -S " + session + " " + args + " 2>&1", status);
  }

  void start(const std::string& name, int cols, int rows) {
    if (!make_dir("screen")) return;
    if (mkdir((dir + "/sockets").c_str(), 0700) != 0) {
      failure = std::string("mkdir: ") + strerror(errno);
      return;
    }
    // Its messages (the answers to -Q among them) would hold the next for seconds otherwise.
    if (FILE* rc = fopen((dir + "/screenrc").c_str(), "w")) {
      fputs("msgwait 0\nmsgminwait 0\nstartup_message off\n", rc);
      fclose(rc);
    }
    session = "vorododur-" + name + "-" + std::to_string(getpid());
    std::vector<std::string> args = {"screen", "-S", session, "-U", "-c", dir + "/screenrc"};
    for (const std::string& a : pane_command()) args.push_back(a);
    client = emulator_spawn(
        args,
        {"SCREENDIR=" + dir + "/sockets", "TERM=xterm-256color", "LC_ALL=C.UTF-8", "HOME=" + dir},
        &master, cols, rows);
    if (client < 0) {
      failure = std::string("forkpty: ") + strerror(errno);
      return;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    drain = std::thread([this, fd = master] {
      char sink[4096];
      pollfd p{fd, POLLIN, 0};
      while (!stop) {
        if (poll(&p, 1, 20) > 0 && read(fd, sink, sizeof sink) <= 0) break;
      }
    });
    open_fifo();
  }

  void resize(int cols, int rows) override {
    int row, col;
    if (!settle(&row, &col)) return;
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &ws);
    wait_for_size(cols, rows);
  }
  void picture() override {
    emulator_picture p;
    if (!settle(&p.cursor_row, &p.cursor_col)) return;
    const std::string copy = dir + "/copy" + std::to_string(++serial);
    sc("-X hardcopy " + copy);
    sc("-Q info");  // answered once the commands before it are done: the copy is written
    std::string text;
    if (FILE* f = fopen(copy.c_str(), "r")) {
      char chunk[4096];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
      fclose(f);
    } else {
      failure = "screen wrote no hardcopy";
      return;
    }
    p.rows = emulator_pane_rows(text, 0, rows_now);
    pictures.push_back(p);
  }
};

// The virtual X display the terminals that need one share: one Xvfb for the process, started at
// the first use, ended at exit. Its name, or empty.
struct emulator_x_server {
  pid_t pid = -1;
  std::string name;
  std::string log;  // what the server says on its standard error
};
inline emulator_x_server& emulator_x() {
  struct server : emulator_x_server {
    server() {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return;
      const std::string fd = std::to_string(fds[1]);
      const std::string tests = std::to_string(getpid());
      log = "/tmp/vorododur-xvfb-" + tests + ".log";
      pid = fork();
      if (pid == 0) {
        fcntl(fds[1], F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // -noreset: a server that resets once its last client left writes its number again,
        // to a pipe read no more, and dies of it. A shell watches the tests' process and ends
        // the server with it however it ends: a server left behind keeps its display's socket
        // but not always its lock, and the next server then takes the same number.
        static constexpr char watch[] =
            "Xvfb -displayfd \"$1\" -noreset -nolisten tcp -screen 0 4000x3000x24 2>\"$3\" & "
            "x=$!; trap 'kill $x; wait $x; exit 0' TERM; "
            "while kill -0 \"$2\" 2>/dev/null && kill -0 $x 2>/dev/null; do sleep 1; done; "
            "kill $x 2>/dev/null; wait $x";
        execlp("sh", "sh", "-c", watch, "sh", fd.c_str(), tests.c_str(), log.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[1]);
      char number[16] = {};
      pollfd p{fds[0], POLLIN, 0};
      ssize_t n = poll(&p, 1, 10000) > 0 ? read(fds[0], number, sizeof number - 1) : 0;
      close(fds[0]);
      if (n > 0) name = ":" + std::to_string(atoi(number));
    }
    ~server() {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
      if (!log.empty()) unlink(log.c_str());
    }
  };
  static server x;
  return x;
}
inline std::string emulator_x_display() {
  return emulator_x().name;
}
// For a window that could not open: whether the server still runs, and what it said.
inline std::string emulator_x_server_state() {
  const emulator_x_server& x = emulator_x();
  siginfo_t ended{};  // the watching shell's end, looked at and left to be waited for
  const bool runs =
      x.pid > 0 &&
      waitid(P_PID, static_cast<id_t>(x.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      ended.si_pid == 0;
  std::string state = "; the X server " + x.name + (runs ? " runs" : " has ended");
  if (FILE* f = fopen(x.log.c_str(), "re")) {
    char said[2048];
    const size_t n = fread(said, 1, sizeof said, f);
    fclose(f);
    if (n > 0) state += " and said: " + std::string(said, n);
  }
  return state;
}

// A place among the few terminals on the virtual X display at once, held while one lives: dozens
// starting together, each drawing in software, would not open their windows in time.
struct emulator_x_turn {
  static constexpr int most = 6;
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& freed() {
    static std::condition_variable c;
    return c;
  }
  static int& taken() {
    static int n = 0;
    return n;
  }
  emulator_x_turn() {
    std::unique_lock<std::mutex> l(lock());
    freed().wait(l, [] { return taken() < most; });
    ++taken();
  }
  ~emulator_x_turn() {
    {
      std::lock_guard<std::mutex> l(lock());
      --taken();
    }
    freed().notify_one();
  }
  emulator_x_turn(const emulator_x_turn&) = delete;
  emulator_x_turn& operator=(const emulator_x_turn&) = delete;
};

// A terminal in a window of its own on the virtual X display, running the window's program; it
// ends with that program.
struct emulator_x_pane : emulator_pane {
  pid_t pid = -1;

  using emulator_pane::emulator_pane;
  ~emulator_x_pane() override {
    if (fifo >= 0) close(fifo);  // the window's program ends, and the terminal with it
    fifo = -1;
    emulator_end(pid);
  }

  // The display and the folder: false, with the failure, when either cannot be had.
  bool prepare(const std::string& prefix) {
    if (emulator_x_display().empty()) {
      failure = "Xvfb did not start";
      return false;
    }
    return make_dir(prefix);
  }
  // The terminal's command line, the window's program after it, started at cols x rows.
  void launch(std::vector<std::string> args, int cols, int rows) {
    for (const std::string& a : pane_command()) args.push_back(a);
    pid = emulator_spawn(args, {"DISPLAY=" + emulator_x_display(), "HOME=" + dir, "LC_ALL=C.UTF-8"},
                         nullptr, cols, rows, dir + "/log");
    if (pid < 0) {
      failure = std::string("fork: ") + strerror(errno);
      return;
    }
    if (open_fifo()) {
      wait_for_size(cols, rows);
    } else {
      failure += emulator_x_server_state();
    }
  }
};

// kitty on the virtual X display, driven through its remote control on a socket of its own: the
// window's size set in cells, the picture its screen's text.
struct emulator_kitty : emulator_x_pane {
  std::string socket;

  emulator_kitty(int cols, int rows) : emulator_x_pane(rows, "kitty") { start(cols, rows); }

  std::string kc(const std::string& args, int* status = nullptr) const {
    return emulator_run("env DISPLAY=" + emulator_x_display() + " kitty @ --to unix:" + socket +
                            " " + args + " 2>/dev/null",
                        status);
  }

  void start(int cols, int rows) {
    if (!prepare("kitty")) return;
    socket = dir + "/control";
    std::vector<std::string> args = {"kitty",
                                     "--config=NONE",
                                     "--listen-on=unix:" + socket,
                                     "-o",
                                     "allow_remote_control=yes",
                                     "-o",
                                     "initial_window_width=" + std::to_string(cols) + "c",
                                     "-o",
                                     "initial_window_height=" + std::to_string(rows) + "c",
                                     "-o",
                                     "remember_window_size=no",
                                     "-o",
                                     "window_padding_width=0",
                                     "-o",
                                     "linux_display_server=x11"};
    launch(std::move(args), cols, rows);
  }

  void resize(int cols, int rows) override {
    int row, col;
    if (!settle(&row, &col)) return;
    kc("resize-os-window --unit=cells --width=" + std::to_string(cols) +
       " --height=" + std::to_string(rows));
    wait_for_size(cols, rows);
  }
  void picture() override {
    emulator_picture p;
    if (!settle(&p.cursor_row, &p.cursor_col)) return;
    int status = -1;
    // Each row ends in "\r\n", or in "\r" alone where its text goes on in the next; without the
    // marks, the two would come as one line.
    const std::string marked = kc("get-text --extent=screen --add-wrap-markers", &status);
    if (status != 0) {
      failure = "kitty @ get-text failed";
      return;
    }
    std::string text;
    for (size_t i = 0; i < marked.size(); ++i) {
      if (marked[i] == '\r' && i + 1 < marked.size() && marked[i + 1] == '\n') continue;
      text += marked[i] == '\r' ? '\n' : marked[i];
    }
    p.rows = emulator_pane_rows(text, 0, rows_now);
    pictures.push_back(p);
  }
};

// xterm or rxvt-unicode on the virtual X display, both of which cut their rows at a new width:
// the window's size set by its program (ESC [ 8 ; rows ; cols t), the picture its screen as
// xterm prints it (ESC [ i, to a command of the test's) or as the test's extension in
// tests/emulators/urxvt writes it.
struct emulator_xclient : emulator_x_pane {
  bool urxvt;
  int serial = 0;

  emulator_xclient(int cols, int rows, bool rxvt)
      : emulator_x_pane(rows, rxvt ? "rxvt-unicode" : "xterm"), urxvt(rxvt) {
    start(cols, rows);
  }

  std::string print_file() const { return dir + "/print"; }

  void start(int cols, int rows) {
    if (!prepare(urxvt ? "urxvt" : "xterm")) return;
    const std::string geometry = std::to_string(cols) + "x" + std::to_string(rows);
    std::vector<std::string> args;
    if (urxvt) {
      args = {"urxvt", "-geometry",      geometry,
              "+sb",   "-perl-lib",      VORODODUR_EMULATORS_DIR "/urxvt",
              "-pe",   "vorododur_dump", "-e"};
    } else {
      const std::string print = print_file();
      args = {"xterm",
              "-u8",
              "-geometry",
              geometry,
              "-xrm",
              "XTerm*allowWindowOps: true",
              "-xrm",
              "XTerm*printAttributes: 0",
              "-xrm",
              "XTerm*printerAutoClose: true",
              "-xrm",
              "XTerm*printerCommand: cat > " + print + ".part && mv " + print + ".part " + print,
              "-e"};
    }
    launch(std::move(args), cols, rows);
  }

  void resize(int cols, int rows) override {
    feed("\x1b[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t");
    wait_for_size(cols, rows);
  }
  void picture() override {
    emulator_picture p;
    const std::string file = urxvt ? dir + "/rows" + std::to_string(++serial) : print_file();
    unlink(file.c_str());
    feed(urxvt ? "\x1b]777;vorododur_dump:" + file + "\x07" : std::string("\x1b[i"));
    if (!settle(&p.cursor_row, &p.cursor_col)) return;
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    FILE* f;
    while (!(f = fopen(file.c_str(), "re")) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!f) {
      failure = std::string(who) + " wrote no copy of its screen";
      return;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
    if (urxvt) {
      std::string rows;
      for (const std::string& line : emulator_lines(text)) {
        if (!line.empty() && line[0] == '|') rows += line.substr(1) + "\n";
      }
      text = rows;
    }
    p.rows = emulator_pane_rows(text, 0, rows_now);
    pictures.push_back(p);
  }
};

enum emulator_kind {
  EMULATOR_LIBVTERM,
  EMULATOR_XTERM_JS,
  EMULATOR_XTERM_JS_UNICODE11,
  EMULATOR_VTE,
  EMULATOR_TMUX,
  EMULATOR_SCREEN,
  EMULATOR_KITTY,
  EMULATOR_KITTY_UNNAMED,  // kitty, answering as a terminal the library does not know
  EMULATOR_XTERM,
  EMULATOR_URXVT,
  EMULATOR_KINDS
};

inline const char* emulator_kind_name(emulator_kind k) {
  static const char* const names[EMULATOR_KINDS] = {
      "libvterm", "xterm.js", "xterm.js unicode11", "VTE",   "tmux",
      "screen",   "kitty",    "kitty unnamed",      "xterm", "rxvt-unicode"};
  return names[k];
}

// Whether the terminal runs as a program of its own, each case on a thread, and why not when it
// cannot run here.
inline bool emulator_runs_apart(emulator_kind k) {
  return k == EMULATOR_TMUX || k == EMULATOR_SCREEN || k == EMULATOR_KITTY ||
         k == EMULATOR_KITTY_UNNAMED || k == EMULATOR_XTERM || k == EMULATOR_URXVT;
}
inline std::string emulator_why_not(emulator_kind k) {
  if (k == EMULATOR_SCREEN &&
      system("command -v screen >/dev/null && command -v python3 >/dev/null") != 0) {
    return "no GNU screen or python3 (Debian packages screen, python3)";
  }
  if ((k == EMULATOR_KITTY || k == EMULATOR_KITTY_UNNAMED) &&
      system("command -v kitty >/dev/null && command -v Xvfb >/dev/null && "
             "command -v python3 >/dev/null") != 0) {
    return "no kitty, Xvfb or python3 (Debian packages kitty, xvfb, python3)";
  }
  if (k == EMULATOR_XTERM && system("command -v xterm >/dev/null && command -v Xvfb >/dev/null && "
                                    "command -v python3 >/dev/null") != 0) {
    return "no xterm, Xvfb or python3 (Debian packages xterm, xvfb, python3)";
  }
  if (k == EMULATOR_URXVT && system("command -v urxvt >/dev/null && command -v Xvfb >/dev/null && "
                                    "command -v python3 >/dev/null") != 0) {
    return "no rxvt-unicode, Xvfb or python3 (Debian packages rxvt-unicode, xvfb, python3)";
  }
  return "";
}

// A test's parameter: a case of its suite and the terminal it is judged on.
using emulator_param = std::tuple<size_t, emulator_kind>;

// A test's name: its case's on the terminal's.
inline std::string emulator_param_name(const char* case_name, emulator_kind k) {
  return emulator_test_name(std::string(case_name) + "_on_" + emulator_kind_name(k));
}

// What one terminal showed of one case.
struct emulator_showing {
  std::vector<emulator_picture> pictures;
  std::string failure;
};

// What every kind of terminal showed of every case; why_not for a kind that cannot run here.
struct emulator_shown {
  std::vector<emulator_showing> of[EMULATOR_KINDS];
  std::string why_not[EMULATOR_KINDS];
  bool required[EMULATOR_KINDS] = {};
};

// In a test of a suite's case on kind t: a terminal that cannot run here fails the test where it
// was asked for by name, and skips it elsewhere.
#define EMULATOR_SKIP_UNLESS_SHOWN(shown, t)                 \
  do {                                                       \
    if (!(shown).why_not[t].empty()) {                       \
      if ((shown).required[t]) FAIL() << (shown).why_not[t]; \
      GTEST_SKIP() << (shown).why_not[t];                    \
    }                                                        \
  } while (false)

// Plays every case into a fresh terminal of each kind asked for, at the case's size, where
// wanted(case, kind); play(case, kind, terminal) drives it. Each tmux case runs on a thread and
// server of its own while the others play here, and the scripts of one kind replay in one
// process: both suites do all their work so, once, before the first test.
// With live, xterm.js plays each case as it goes, on a thread and in a process of its own, and VTE
// the cases one after the other in one process, and so both answer what the library asks.
template <class Case, class Wanted, class Play>
emulator_shown emulator_show_all(const char* suite, const std::vector<Case>& cases,
                                 const std::vector<emulator_kind>& kinds, Wanted wanted, Play play,
                                 bool live = false) {
  emulator_shown shown;
  for (auto& of : shown.of) of.assign(cases.size(), {});
  auto keep = [&shown](emulator_kind k, size_t i, emulator_terminal* t) {
    shown.of[k][i] = {std::move(t->pictures), std::move(t->failure)};
  };
  std::vector<std::thread> threads;
  for (emulator_kind k : kinds) {
    if (!live || k != EMULATOR_XTERM_JS) continue;
    const std::string modules = emulator_find_xterm_modules(&shown.why_not[k], &shown.required[k]);
    if (modules.empty()) continue;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (!wanted(i, k)) continue;
      threads.emplace_back([&cases, &keep, &play, modules, k, i] {
        // A few at once: dozens of node processes starting together load the machine that
        // the other tests run on.
        static std::counting_semaphore<4> turns(4);
        turns.acquire();
        {
          emulator_live t(
              {"node", VORODODUR_EMULATORS_DIR "/xterm_replay.js", modules, "default", "live"}, 2,
              true);
          t.start(cases[i].cols, cases[i].rows);
          if (t.failure.empty()) play(i, k, &t);
          keep(k, i, &t);
        }
        turns.release();
      });
    }
  }
  for (emulator_kind k : kinds) {
    if (!emulator_runs_apart(k)) continue;
    shown.why_not[k] = emulator_why_not(k);
    if (!shown.why_not[k].empty()) continue;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (!wanted(i, k)) continue;
      threads.emplace_back([&cases, &keep, &play, suite, k, i] {
        const std::string name = std::string(suite) + "-" + std::to_string(i);
        auto run = [&](emulator_terminal* t) {
          if (t->failure.empty()) play(i, k, t);
          keep(k, i, t);
        };
        if (k == EMULATOR_TMUX) {
          emulator_tmux t(cases[i].cols, cases[i].rows, name);
          run(&t);
        } else if (k == EMULATOR_SCREEN) {
          emulator_screen t(cases[i].cols, cases[i].rows, name);
          run(&t);
        } else if (k == EMULATOR_KITTY || k == EMULATOR_KITTY_UNNAMED) {
          emulator_x_turn turn;
          emulator_kitty t(cases[i].cols, cases[i].rows);
          run(&t);
        } else {
          emulator_x_turn turn;
          emulator_xclient t(cases[i].cols, cases[i].rows, k == EMULATOR_URXVT);
          run(&t);
        }
      });
    }
  }
  for (emulator_kind k : kinds) {
    if (k == EMULATOR_LIBVTERM) {
      for (size_t i = 0; i < cases.size(); ++i) {
        if (!wanted(i, k)) continue;
        emulator_libvterm t(cases[i].cols, cases[i].rows);
        play(i, k, &t);
        keep(k, i, &t);
      }
    }
    if (k != EMULATOR_XTERM_JS && k != EMULATOR_XTERM_JS_UNICODE11 && k != EMULATOR_VTE) continue;
    if (live && k == EMULATOR_XTERM_JS) continue;
    if (live && k == EMULATOR_VTE) {
      const emulator_replayer r = emulator_vte();
      if (!r.why_not.empty()) {
        shown.why_not[k] = r.why_not;
        continue;
      }
      emulator_live t(
          {"xvfb-run", "-a", "/usr/bin/python3", VORODODUR_EMULATORS_DIR "/vte_replay.py", "live"},
          1, false);
      for (size_t i = 0; i < cases.size(); ++i) {
        if (!wanted(i, k)) continue;
        t.start(cases[i].cols, cases[i].rows);
        if (t.failure.empty()) play(i, k, &t);
        keep(k, i, &t);
      }
      continue;
    }
    const emulator_replayer r = k == EMULATOR_VTE        ? emulator_vte()
                                : k == EMULATOR_XTERM_JS ? emulator_xterm_js("default")
                                                         : emulator_xterm_js("unicode11");
    if (!r.why_not.empty()) {
      shown.why_not[k] = r.why_not;
      shown.required[k] = r.required;
      continue;
    }
    std::vector<emulator_scripted> terms;
    std::vector<size_t> played;
    terms.reserve(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      if (!wanted(i, k)) continue;
      terms.emplace_back(cases[i].cols, cases[i].rows);
      play(i, k, &terms.back());
      played.push_back(i);
    }
    std::vector<emulator_scripted*> all;
    for (emulator_scripted& t : terms) all.push_back(&t);
    emulator_replay(r, all);
    for (size_t n = 0; n < played.size(); ++n) keep(k, played[n], &terms[n]);
  }
  for (std::thread& th : threads) th.join();
  return shown;
}

// What each terminal answers to the secondary device attributes.
inline std::pair<int, int> emulator_attributes(emulator_kind which) {
  switch (which) {
  case EMULATOR_LIBVTERM:
    return {0, 100};
  case EMULATOR_XTERM_JS:
  case EMULATOR_XTERM_JS_UNICODE11:
    return {0, 276};
  case EMULATOR_VTE:
    return {65, 7006};
  case EMULATOR_SCREEN:
    return {83, 40900};
  case EMULATOR_KITTY:
    return {1, 4000};  // 4000 and its major version, then its minor one
  case EMULATOR_KITTY_UNNAMED:
    return {2, 0};  // a VT240
  case EMULATOR_XTERM:
    return {41, 379};  // a VT420, and xterm's patch number
  case EMULATOR_URXVT:
    return {85, 95};  // 'U'
  case EMULATOR_TMUX:
  case EMULATOR_KINDS:
    break;
  }
  return {84, 0};
}

// What the terminal sends for a question: who it is, where its cursor is, and where a move to its
// bottom-right corner took it. The cursor's moves outside the corner (restoring the saved cursor,
// going back to an address) are fed to it, as they reach a terminal.
inline std::string emulator_said(const om_terminal_question& q, emulator_kind which,
                                 emulator_terminal* term, int cols, int rows) {
  const std::string asked(q.bytes, q.len);
  const auto [kind, version] = emulator_attributes(which);
  std::string said;
  bool corner = false;
  for (size_t i = 0; i < asked.size(); ++i) {
    if (asked.compare(i, 4, "\x1b[>c") == 0) {
      said += "\x1b[>" + std::to_string(kind) + ";" + std::to_string(version) + ";0c";
    } else if (asked.compare(i, 12, "\x1b[9999;9999H") == 0) {
      corner = true;  // its screen and the pty have the same size here
    } else if (asked.compare(i, 2, "\0337") == 0) {
      corner = true;  // the corner's own save and restore are not fed
    } else if (asked.compare(i, 2, "\0338") == 0) {  // the cursor restored
      if (!corner) term->feed("\0338");
      corner = false;
    } else if (asked.compare(i, 4, "\x1b[6n") == 0) {
      int row = -1, col = -1;
      if (corner) {
        said += "\x1b[" + std::to_string(rows) + ";" + std::to_string(cols) + "R";
      } else if (term->cursor(&row, &col)) {
        said += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "R";
      }
    } else if (!corner && asked.compare(i, 2, "\x1b[") == 0) {
      const size_t end = asked.find('H', i);
      if (end != std::string::npos && asked.find_first_not_of("0123456789;", i + 2) == end) {
        term->feed(asked.substr(i, end + 1 - i));
        i = end;
      }
    }
  }
  return said;
}

// The terminal answers what the library would ask before the frame, and what the answers call
// for next.
inline void emulator_answer(om_state* st, emulator_kind which, emulator_terminal* term, int cols,
                            int rows) {
  const om_terminal_question q = om_terminal_question_due(st);
  if (!q.bytes) return;
  const std::string said = emulator_said(q, which, term, cols, rows);
  const om_terminal_size size = om_terminal_note_answers(
      st, reinterpret_cast<const unsigned char*>(said.data()), said.size());
  const om_terminal_question then = om_terminal_question_then(st, size);
  if (!then.bytes) return;
  const std::string more = emulator_said(then, which, term, cols, rows);
  om_terminal_note_trace(st, reinterpret_cast<const unsigned char*>(more.data()), more.size());
}

// vorododur-demo: a small shell that shows what a host does with the library. History in a file
// across runs, Tab completion through a key binding, multi-line entry, a ticker printed above the
// prompt from the idle callback, and a box mode that keeps the prompt at the bottom of the screen.
// Ctrl-Z suspends it as it would a cooked program, and SIGTERM or SIGHUP end it with the terminal
// restored. With input that is not a terminal it reads, echoes and runs lines.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ombrel/vorododur.hpp>
#include <string>
#include <string_view>

#include "commands.h"
#include "leave_on_signal.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr const char* prompt = "demo> ";
constexpr const char* hint =
    "vorododur demo: type help. Tab completes, Up/Down/Ctrl-R recall, Ctrl-D quits.\n";

// Ctrl-C raises SIGINT once the library has erased the line; catching it keeps the shell alive.
void on_sigint(int) {}

// A resize can push the title row off the screen; the idle callback draws it again.
volatile sig_atomic_t resized = 0;
void on_sigwinch(int) {
  resized = 1;
}

constexpr std::string_view box_title =
    " vorododur demo, box mode: output scrolls here, the prompt stays below";

struct options {
  bool box = false;
  std::string history_path;  // empty: the default under the state directory
  bool no_history = false;
};

void usage(FILE* to) {
  std::fputs(
      "usage: vorododur-demo [--box] [--history FILE | --no-history]\n"
      "  --box           the prompt on the bottom row, output scrolling above it\n"
      "  --history FILE  keep the history in FILE; by default in\n"
      "                  $XDG_STATE_HOME/vorododur/demo_history (or ~/.local/state/...)\n"
      "  --no-history    keep no history file\n",
      to);
}

// The history file's home: the library reads no environment, so the host picks the path.
std::string default_history_path() {
  std::string dir;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    dir = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.local/state";
  } else {
    return "";
  }
  dir += "/vorododur";
  // Each level may exist already; a real failure shows when the file is saved.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) break;
    if (slash == std::string::npos) break;
  }
  return dir + "/demo_history";
}

std::string describe(const ombrel::result& r) {
  if (!r.message.empty()) return r.message;
  return "failed with code " + std::to_string(r.code);
}

void write_terminal(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

class shell {
 public:
  shell(const options& opts, bool terminal) : opts_(opts), terminal_(terminal) {}
  int run();

 private:
  void say(std::string_view text);
  void report(std::string_view what, const ombrel::result& r);
  bool setup();
  void enter_box();
  void leave_box();
  void remember(const std::string& line);
  bool execute(const std::string& line);  // false: leave
  void tab(ombrel::editor& e);
  void suspend(ombrel::editor& e);
  void tick();
  void idle();
  void draw_title();
  void cmd_help();
  void cmd_echo(const std::string& line);
  void cmd_ticker(std::string_view arg);
  void cmd_history();

  options opts_;
  bool terminal_;
  bool in_box_ = false;
  ombrel::editor editor_;
  termios modes_{};  // the terminal as the shell gave it, for the shell again on Ctrl-Z
  bool have_modes_ = false;
  std::string history_path_;
  bool save_failed_ = false;
  bool ticking_ = false;
  clock_type::duration interval_ = std::chrono::seconds(3);
  clock_type::time_point next_tick_;
  unsigned ticks_ = 0;
};

// Output always goes through print_above on a terminal: during a read it lands above the prompt,
// in box mode in the region above the box's prompt, and otherwise at the cursor.
void shell::say(std::string_view text) {
  if (!terminal_) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  std::string boxed;
  if (in_box_ && !text.empty() && text.back() == '\n') {
    // The region's last row is written first and each line feed scrolls it: leading with the
    // line feed keeps the newest line on the row just above the prompt, with no blank row.
    boxed = "\n";
    boxed += text.substr(0, text.size() - 1);
    text = boxed;
  }
  ombrel::result r = editor_.print_above(text);
  if (!r) {
    std::string why = "vorododur-demo: cannot print above the prompt: " + describe(r) + "\n";
    std::fputs(why.c_str(), stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void shell::report(std::string_view what, const ombrel::result& r) {
  std::string text = "error: ";
  text += what;
  text += ": ";
  text += describe(r);
  text += '\n';
  if (terminal_) {
    say(text);
  } else {
    std::fputs(text.c_str(), stderr);
  }
}

bool shell::setup() {
  if (!editor_.valid()) {
    std::fputs("vorododur-demo: cannot create an editor\n", stderr);
    return false;
  }
  if (!terminal_) return true;  // piped input: no history file, no keys, no box

  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  // SIGTERM and SIGHUP end the read in progress, so the terminal is restored before the end.
  const int leave_on[] = {SIGTERM, SIGHUP};
  if (leave_on_signal_catch(leave_on, 2) != 0) {
    say(std::string("error: catching SIGTERM and SIGHUP: ") + std::strerror(errno) + "\n");
  }
  // The idle callback runs all along: it watches for those signals, the ticker and the title.
  if (ombrel::result r = editor_.on_idle([this](ombrel::editor&) { idle(); }); !r) {
    report("idle callback", r);
  }
  have_modes_ = tcgetattr(STDIN_FILENO, &modes_) == 0;

  if (opts_.box) enter_box();

  if (!opts_.no_history) {
    history_path_ = opts_.history_path.empty() ? default_history_path() : opts_.history_path;
  }
  if (ombrel::result r = editor_.history_max(1000); !r) report("history size", r);
  if (!history_path_.empty() && access(history_path_.c_str(), F_OK) == 0) {
    if (ombrel::result r = editor_.history_load(history_path_); !r) {
      report("loading " + history_path_, r);
    }
  }

  ombrel::result r = editor_.bind('\t', [this](ombrel::editor& e, int32_t) {
    tab(e);
    return ombrel::action::handled;
  });
  if (!r) report("binding Tab", r);
  r = editor_.bind(26, [this](ombrel::editor& e, int32_t) {  // Ctrl-Z
    suspend(e);
    return ombrel::action::handled;
  });
  if (!r) report("binding Ctrl-Z", r);

  say(hint);
  return true;
}

void shell::enter_box() {
  // The alternate screen gives the box a clean page and gives the shell its screen back after.
  write_terminal("\x1b[?1049h\x1b[H\x1b[2J");
  draw_title();
  // Row 0 keeps the title; the box is the rest of the screen, full width, so that the library
  // can print into the rows above the prompt through a scroll region.
  if (ombrel::result r = editor_.set_bounds(0, 1, 0, 0); !r) {
    write_terminal("\x1b[?1049l");
    report("box mode", r);
    return;
  }
  in_box_ = true;
  struct sigaction sa {};
  sa.sa_handler = on_sigwinch;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
}

// Row 0 is outside the box, so the library never draws there: the host owns it.
void shell::draw_title() {
  struct winsize ws {};
  size_t columns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
  // Cursor saved (ESC 7) and restored (ESC 8) around the title, so the prompt is not disturbed.
  std::string text = "\0337\x1b[1;1H\x1b[7m";
  text += box_title.substr(0, columns);
  text += "\x1b[K\x1b[0m\0338";
  write_terminal(text);
}

void shell::idle() {
  leave_on_signal_tick(editor_.get());
  if (resized) {
    resized = 0;
    if (in_box_) draw_title();
  }
  tick();
}

void shell::leave_box() {
  if (!in_box_) return;
  in_box_ = false;
  write_terminal("\x1b[?1049l");
}

void shell::remember(const std::string& line) {
  if (!terminal_ || line.find_first_not_of(" \t\n") == std::string::npos) return;
  if (ombrel::result r = editor_.history_add(line); !r) {
    report("history", r);
    return;
  }
  if (history_path_.empty() || save_failed_) return;
  // Saved after every line, so a killed session loses nothing.
  if (ombrel::result r = editor_.history_save(history_path_); !r) {
    save_failed_ = true;  // said once, not after every line
    report("saving " + history_path_, r);
  }
}

void shell::tab(ombrel::editor& e) {
  std::string before(e.buffer().substr(0, e.cursor()));
  demo::completion c = demo::complete(before);
  if (!c.insert.empty()) {
    if (ombrel::result r = e.insert(c.insert); !r) report("completion", r);
  }
  if (c.candidates.size() > 1) {
    std::string list;
    for (const std::string& name : c.candidates) {
      if (!list.empty()) list += "  ";
      list += name;
    }
    say(list + "\n");
  }
}

// Raw mode takes Ctrl-Z from the terminal's job control, so the binding stops the process itself.
// It gives the shell the terminal as the shell expects it: the cursor below the line, bracketed
// paste off, the modes the shell left, the main screen. Once continued it returns, and the
// library, seeing that its modes are gone, sets them again and draws the line whole.
void shell::suspend(ombrel::editor& e) {
  if (!have_modes_) return;
  size_t at = e.cursor();
  // The line drawn now with the cursor at its end, so that the cursor stands on its last row.
  if (e.set_cursor(e.buffer().size())) (void)e.print_above("");
  bool boxed = in_box_;
  write_terminal(boxed ? "\x1b[?2004l\x1b[?1049l" : "^Z\x1b[?2004l");
  tcsetattr(STDIN_FILENO, TCSADRAIN, &modes_);
  kill(0, SIGTSTP);  // the whole process group, as the terminal would; returns after fg
  if (boxed) {
    write_terminal("\x1b[?1049h\x1b[H\x1b[2J");
    draw_title();
  }
  (void)e.set_cursor(at);
}

void shell::tick() {
  clock_type::time_point now = clock_type::now();
  if (!ticking_ || now < next_tick_) return;
  next_tick_ += interval_;
  if (next_tick_ < now) next_tick_ = now + interval_;  // after a long command, no burst
  time_t wall = time(nullptr);
  struct tm local {};
  localtime_r(&wall, &local);
  char stamp[16];
  strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  say(std::string("[") + stamp + "] tick " + std::to_string(++ticks_) + "\n");
}

void shell::cmd_help() {
  std::string text = "commands:\n";
  for (const demo::command_info& c : demo::commands()) {
    std::string left = std::string(c.name) + (*c.args ? " " : "") + c.args;
    left.resize(std::max<size_t>(left.size() + 1, 22), ' ');
    text += "  " + left + c.about + "\n";
  }
  text +=
      "keys: Tab completes a command, Up/Down browse the history, Ctrl-R searches it,\n"
      "  Ctrl-J starts a new line in the entry, Enter accepts, Ctrl-C clears the line,\n"
      "  Ctrl-Z suspends (fg resumes), Ctrl-D on an empty line leaves; Ctrl-A/E, Ctrl-W,\n"
      "  Ctrl-U and Ctrl-K edit.\n";
  say(text);
}

void shell::cmd_echo(const std::string& line) {
  size_t lines = 1;
  for (char c : line) lines += c == '\n';
  std::string text = "accepted line, " + std::to_string(line.size()) + " bytes in " +
                     std::to_string(lines) + (lines == 1 ? " line:\n" : " lines:\n");
  std::string shown = demo::visible(line);
  size_t from = 0;
  for (;;) {
    size_t lf = shown.find('\n', from);
    text += "  | " + shown.substr(from, lf - from) + "\n";
    if (lf == std::string::npos) break;
    from = lf + 1;
  }
  say(text);
}

void shell::cmd_ticker(std::string_view arg) {
  while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\n')) arg.remove_suffix(1);
  while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
  if (!terminal_) {
    say("ticker: needs a terminal (it runs while a line is being edited)\n");
    return;
  }
  bool on;
  if (arg == "off") {
    on = false;
  } else if (arg.empty()) {
    on = !ticking_;
  } else {
    std::string number(arg);
    char* end = nullptr;
    double seconds = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || *end != '\0' || !(seconds >= 0.1 && seconds <= 3600)) {
      say("ticker: give a number of seconds from 0.1 to 3600, or off\n");
      return;
    }
    interval_ =
        std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    on = true;
  }
  ticking_ = on;
  next_tick_ = clock_type::now() + interval_;
  if (ticking_) {
    double seconds = std::chrono::duration<double>(interval_).count();
    char text[96];
    std::snprintf(text, sizeof text, "ticker on: every %g s while you type (ticker off stops it)\n",
                  seconds);
    say(text);
  } else if (!on) {
    say("ticker off\n");
  }
}

void shell::cmd_history() {
  if (history_path_.empty()) {
    say(terminal_ ? "history: kept in memory only (no file)\n"
                  : "history: kept only when input is a terminal\n");
    return;
  }
  std::string text = "history file: " + history_path_ + "\n";
  std::ifstream file(history_path_, std::ios::binary);
  std::string entry;
  unsigned n = 0;
  while (std::getline(file, entry)) {
    text += "  " + std::to_string(++n) + "  " + demo::visible(entry) + "\n";
  }
  if (n == 0) text += "  (empty)\n";
  say(text);
}

bool shell::execute(const std::string& line) {
  demo::parsed p = demo::parse(line);
  if (p.word.empty()) return true;
  if (p.word == "help") {
    cmd_help();
  } else if (p.word == "echo") {
    cmd_echo(line);
  } else if (p.word == "ticker") {
    cmd_ticker(p.rest);
  } else if (p.word == "history") {
    cmd_history();
  } else if (p.word == "exit" || p.word == "quit") {
    return false;
  } else {
    say("unknown command '" + demo::visible(p.word) + "'; help lists them, Tab completes them\n");
  }
  return true;
}

int shell::run() {
  if (!setup()) return 1;
  int code = 0;
  for (;;) {
    auto [line, why] = editor_.read_line(prompt);
    if (leave_on_signal_caught() != 0) break;  // SIGTERM or SIGHUP: the read was cancelled
    if (!line) {
      if (why == ombrel::status::interrupted || why == ombrel::status::cancelled) continue;
      if (why == ombrel::status::error) {
        std::string msg = editor_.last_error();
        leave_box();
        std::fprintf(stderr, "vorododur-demo: %s\n", msg.empty() ? "readline failed" : msg.c_str());
        code = 1;
      }
      break;  // end of input
    }
    if (!terminal_ || in_box_) {
      say(std::string(prompt) + demo::visible(*line) + "\n");  // the log shows what was entered
    }
    remember(*line);
    if (!execute(*line)) break;
  }
  leave_box();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  options opts;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--box") {
      opts.box = true;
    } else if (arg == "--no-history") {
      opts.no_history = true;
    } else if (arg == "--history" && i + 1 < argc) {
      opts.history_path = argv[++i];
    } else if (arg.substr(0, 10) == "--history=") {
      opts.history_path = std::string(arg.substr(10));
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "vorododur-demo: unknown argument '%s'\n", argv[i]);
      usage(stderr);
      return 2;
    }
  }
  int code;
  {
    shell s(opts, isatty(STDIN_FILENO) == 1);
    code = s.run();
  }
  leave_on_signal_raise();  // ended by a signal: so the parent learns, once all is saved
  return code;
}

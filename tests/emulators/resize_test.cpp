// What terminals show when they change size under a line being edited. The library draws on a
// pseudo-terminal whose size the test changes between frames; each terminal gets the same bytes
// and the same resizes at the same points: libvterm (truncates its rows), tmux and xterm.js
// headless (reflow them). After every frame the screen must hold the host's lines above the
// prompt, then exactly the frame laid out at the size of the moment, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "emulator_support.h"
#include "output/output.h"
#include "render/geometry.h"
#include "render/layout.h"
#include "render/render.h"
#include "render/terminal.h"
#include "support/editor.h"
#include "support/pty.h"
#include "support/screen.h"

namespace {

enum rz_terminal {
  RZ_LIBVTERM,
  RZ_XTERM,
  RZ_TMUX,
  RZ_VTE,
  RZ_TERMINALS
};
const char* const rz_names[] = {"libvterm", "xterm.js", "tmux", "VTE"};
// What each answers to the secondary device attributes.
const int rz_attributes[][2] = {{0, 100}, {0, 276}, {84, 0}, {65, 7006}};

struct rz_picture {
  std::vector<std::string> rows;
  int cursor_row = -1;
  int cursor_col = -1;
  int history_grew = 0;  // rows the frame's bytes pushed into the scrollback, where it is known
};

// A terminal the steps are played into. cursor_row is what it would report, -1 when the test
// cannot tell at that moment (xterm.js runs afterwards, in one node process).
struct rz_term {
  virtual ~rz_term() = default;
  virtual void feed(const std::string& bytes) = 0;
  virtual void resize(int cols, int rows) = 0;
  virtual int cursor_row() = 0;
  virtual void picture() = 0;  // taken now, or queued
  std::vector<rz_picture> pictures;
};

struct rz_vterm : rz_term {
  test_screen screen;
  rz_vterm(int cols, int rows) : screen(cols, rows) {}
  void feed(const std::string& bytes) override { screen.feed(bytes); }
  void resize(int cols, int rows) override {
    vterm_set_size(screen.vt, rows, cols);
    screen.cols = cols;
    screen.rows = rows;
  }
  int cursor_row() override { return screen.cursor_row(); }
  void picture() override {
    rz_picture p;
    for (int r = 0; r < screen.rows; ++r) p.rows.push_back(screen.row(r));
    p.cursor_row = screen.cursor_row();
    p.cursor_col = screen.cursor_col();
    pictures.push_back(p);
  }
};

// xterm.js and VTE: a script for xterm_replay.js or vte_replay.py; the scripts of every case run
// in one process once all are played (rz_run_scripts).
struct rz_xterm : rz_term {
  std::string script;
  std::vector<int> rows_at;  // the screen's height at each picture
  int rows_now;
  rz_xterm(int cols, int rows) : rows_now(rows) {
    script = "screen " + std::to_string(cols) + " " + std::to_string(rows) + "\n";
  }
  void feed(const std::string& bytes) override { script += "bytes " + emulator_hex(bytes) + "\n"; }
  void resize(int cols, int rows) override {
    script += "resize " + std::to_string(cols) + " " + std::to_string(rows) + "\n";
    rows_now = rows;
  }
  int cursor_row() override { return -1; }
  void picture() override {
    script += "check\n";
    rows_at.push_back(rows_now);
  }
};

// Runs the scripts one after the other in one process of command and gives each its pictures.
bool rz_run_scripts(const std::vector<rz_xterm*>& terms, const std::string& command) {
  std::string script;
  for (const rz_xterm* t : terms) script += t->script;
  char path[] = "/tmp/vorododur-resize-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  bool wrote = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  int status = -1;
  std::string out = wrote ? emulator_run(command + " < " + path, &status) : "";
  unlink(path);
  if (status != 0) return false;
  size_t t = 0;
  for (const std::string& line : emulator_lines(out)) {
    const bool check = line.rfind("check ", 0) == 0;
    while (check && t < terms.size() && terms[t]->pictures.size() == terms[t]->rows_at.size()) ++t;
    if (check && t < terms.size()) {
      rz_picture p;
      sscanf(line.c_str(), "check %d %d", &p.cursor_row, &p.cursor_col);
      terms[t]->pictures.push_back(p);
    } else if (!line.empty() && line[0] == '|' && t < terms.size() && !terms[t]->pictures.empty()) {
      terms[t]->pictures.back().rows.push_back(test_rtrim(line.substr(1)));
    }
  }
  for (const rz_xterm* x : terms) {
    if (x->pictures.size() != x->rows_at.size()) return false;
  }
  return true;
}

// tmux: a pane that copies a FIFO to its terminal; a window title written after the bytes tells
// when tmux has drawn them.
struct rz_tmux : rz_term, emulator_tmux_pane {
  int serial = 0;
  int rows_now;
  bool ok = false;
  rz_tmux(int cols, int rows, int id) : rows_now(rows) {
    std::string why;
    ok = open_pane("vorododur-rz-" + std::to_string(getpid()) + "-" + std::to_string(id), "rz",
                   cols, rows, " \\; set -g window-size manual", &why);
  }
  // The pane's state once everything written so far is drawn.
  std::string settle(const std::string& format) {
    std::string mark = "vorododur-rz-" + std::to_string(++serial);
    std::string title = "\x1b]2;" + mark + "\x1b\\";
    if (!ok || write(fifo, title.data(), title.size()) != static_cast<ssize_t>(title.size())) {
      return "";
    }
    for (int i = 0; i < 1000; ++i) {
      std::string out = tm("display-message -p -t rz '#{pane_title}|" + format + "'");
      if (out.rfind(mark + "|", 0) == 0) return out.substr(mark.size() + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ok = false;
    return "";
  }
  int history_before = 0;
  int history() { return atoi(settle("#{history_size}").c_str()); }
  void feed(const std::string& bytes) override {
    history_before = history();
    if (ok && write(fifo, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ok = false;
    }
  }
  void resize(int cols, int rows) override {
    settle("");
    tm("resize-window -t rz -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    rows_now = rows;
  }
  int cursor_row() override { return atoi(settle("#{cursor_y}").c_str()); }
  void picture() override {
    rz_picture p;
    std::string at = settle("#{cursor_y}|#{cursor_x}|#{history_size}");
    int history_now = 0;
    sscanf(at.c_str(), "%d|%d|%d", &p.cursor_row, &p.cursor_col, &history_now);
    p.history_grew = history_now - history_before;
    std::string shown = tm("capture-pane -p -t rz");
    size_t pos = 0;
    for (int r = 0; r < rows_now; ++r) {
      size_t e = shown.find('\n', pos);
      p.rows.push_back(test_rtrim(shown.substr(pos, e == std::string::npos ? e : e - pos)));
      pos = e == std::string::npos ? shown.size() : e + 1;
    }
    pictures.push_back(p);
  }
};

// One step of a case: the line changes, the terminal changes size, a frame is drawn, or the host
// prints a line above the prompt.
struct rz_step {
  enum kind_t {
    LINE,
    CURSOR,
    RESIZE,
    FRAME,
    PRINT,
    SCREEN,  // the terminal's screen changes size, the kernel's size not yet
    TOLD     // the kernel gets the screen's size
  } kind;
  std::string text;
  size_t cursor = 0;
  int cols = 0, rows = 0;
};
rz_step rz_line(std::string text) {
  return {rz_step::LINE, std::move(text), 0, 0, 0};
}
rz_step rz_cursor(size_t at) {
  return {rz_step::CURSOR, "", at, 0, 0};
}
rz_step rz_resize(int cols, int rows) {
  return {rz_step::RESIZE, "", 0, cols, rows};
}
rz_step rz_frame() {
  return {rz_step::FRAME, "", 0, 0, 0};
}
rz_step rz_print(std::string text) {
  return {rz_step::PRINT, std::move(text), 0, 0, 0};
}
// tmux, given resizes in quick succession, tells the program of the later ones up to a quarter of
// a second after its screen changed.
rz_step rz_screen(int cols, int rows) {
  return {rz_step::SCREEN, "", 0, cols, rows};
}
rz_step rz_told() {
  return {rz_step::TOLD, "", 0, 0, 0};
}

struct rz_case {
  const char* name;
  int cols, rows;
  const char* prompt;
  bool bounded;  // a box of the whole terminal, following its size
  std::vector<rz_step> steps;
  bool tmux_only = false;  // the resizes come as only tmux brings them
};

const std::string rz_words =
    "the quick brown fox jumps over the lazy dog while seven wizards quietly hex the jovial "
    "sphinx of black quartz and pack my box with five dozen liquor jugs";

const std::vector<rz_case>& rz_cases() {
  static const std::vector<rz_case> cases = {
      {"width 80 to 50 and back",
       80,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(50, 12), rz_frame(), rz_resize(80, 12),
        rz_frame()}},
      {"width 80 to 30 and back",
       80,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(30, 12), rz_frame(), rz_resize(80, 12),
        rz_frame()}},
      {"height below the frame and back",
       30,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(30, 3), rz_frame(), rz_resize(30, 12),
        rz_frame()}},
      {"a frame grown taller than the screen, then more rows",
       30,
       4,
       "> ",
       false,
       {rz_line("the quick brown fox"), rz_frame(), rz_line(rz_words.substr(0, 60)), rz_frame(),
        rz_line(rz_words), rz_frame(), rz_resize(30, 12), rz_frame()}},
      {"a frame pushed off the top by a shrink, then typed on and grown back",
       30,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(30, 3), rz_frame(), rz_line(rz_words + " x"),
        rz_frame(), rz_resize(30, 12), rz_frame()}},
      {"width and height at once",
       80,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(40, 4), rz_frame(), rz_resize(80, 12),
        rz_frame()}},
      {"two resizes before a frame",
       80,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(30, 12), rz_resize(50, 10), rz_frame(),
        rz_resize(80, 12), rz_resize(40, 12), rz_frame()}},
      {"cursor in the middle row",
       80,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_cursor(90), rz_frame(), rz_resize(50, 12), rz_frame(),
        rz_line(rz_words + " again"), rz_cursor(60), rz_frame(), rz_resize(80, 12), rz_frame()}},
      {"cursor past the new width",
       80,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_cursor(70), rz_frame(), rz_resize(50, 12), rz_frame()}},
      {"reverse search",
       80,
       12,
       "(reverse-i-search)`fox': ",
       false,
       {rz_line(rz_words), rz_cursor(16), rz_frame(), rz_resize(40, 12), rz_frame(),
        rz_resize(80, 12), rz_frame()}},
      {"multi-row Ctrl-J buffer",
       80,
       12,
       "> ",
       false,
       {rz_line("first line\n" + rz_words + "\nthird line"), rz_frame(), rz_resize(35, 12),
        rz_frame(), rz_resize(80, 12), rz_frame()}},
      {"one column and back",
       20,
       12,
       "",
       false,
       {rz_line("abc def"), rz_frame(), rz_resize(1, 12), rz_frame(), rz_resize(20, 12),
        rz_frame()}},
      {"a message printed above after a resize",
       80,
       12,
       "> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(45, 12), rz_print("m"), rz_frame(), rz_print("n"),
        rz_resize(80, 12), rz_frame()}},
      {"a terminal two rows high",
       12,
       2,
       "> ",
       false,
       {rz_line("one two"), rz_frame(), rz_line("one two three"), rz_frame(),
        rz_line("one two three four five"), rz_frame(), rz_cursor(2), rz_frame(), rz_cursor(23),
        rz_frame(), rz_print("m"), rz_cursor(2), rz_print("n"), rz_resize(12, 3), rz_frame()}},
      {"a box two rows high",
       12,
       2,
       "> ",
       true,
       {rz_line("one two"), rz_frame(), rz_line("one two three four five"), rz_frame(),
        rz_cursor(2), rz_frame(), rz_resize(12, 3), rz_frame()}},
      {"a resize told late",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(40, 24), rz_frame(), rz_resize(80, 24),
        rz_screen(25, 8), rz_frame(), rz_told(), rz_frame(), rz_line(rz_words + " x"), rz_frame(),
        rz_resize(80, 24), rz_frame()},
       true},
      {"a key typed before tmux told of a resize",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_resize(40, 24), rz_frame(), rz_screen(25, 8),
        rz_line(rz_words + " x"), rz_frame(), rz_told(), rz_frame(), rz_screen(60, 12),
        rz_line(rz_words + " xy"), rz_frame(), rz_told(), rz_frame()},
       true},
      {"bounded box following the terminal",
       80,
       12,
       "> ",
       true,
       {rz_line(rz_words), rz_frame(), rz_print("m"), rz_resize(50, 12), rz_frame(),
        rz_resize(50, 6), rz_frame(), rz_resize(80, 12), rz_frame()}},
  };
  return cases;
}

const char* const rz_host[] = {"1", "2", "3", "4"};
constexpr int rz_host_lines = 4;

struct rz_message {
  std::string text;
  bool given = false;
};

int32_t rz_producer(om_editor*, void* user, const char** chunk, size_t* length) {
  auto* m = static_cast<rz_message*>(user);
  *chunk = m->text.data();
  *length = m->given ? 0 : m->text.size();  // the next call ends the text
  m->given = true;
  return 0;
}

// What a frame left: rows that are neither the frame, the host's lines in order right above it
// (blank rows between only in a box), nor blank; whether the host lines that fit above the frame
// are all there; whether the cursor is where the layout puts it.
struct rz_outcome {
  int stale = 0;
  bool host_kept = true;
  bool cursor_right = true;
  std::string dump;
};

rz_outcome rz_judge(const rz_picture& p, const test_shown_rows& e,
                    const std::vector<std::string>& host, bool bounded) {
  rz_outcome o;
  const int rows = static_cast<int>(p.rows.size());
  const int vis = static_cast<int>(e.rows.size());
  const int top = bounded ? rows - vis : p.cursor_row - e.cursor_row;
  o.cursor_right = p.cursor_row == top + e.cursor_row && p.cursor_col == e.cursor_col;
  for (int r = 0; r < rows; ++r) o.dump += "|" + p.rows[r] + "|\n";
  o.dump += "cursor " + std::to_string(p.cursor_row) + "," + std::to_string(p.cursor_col);
  for (int j = 0; j < vis; ++j) {
    int r = top + j;
    if (r < 0 || r >= rows || p.rows[r] != e.rows[j]) ++o.stale;
  }
  for (int r = top + vis; r < rows; ++r) o.stale += !p.rows[r].empty();
  // A frame that ends above the bottom row scrolled nothing: rows its bytes pushed into the
  // scrollback are copies of the old frame there (tmux does so when the screen is erased whole).
  if (top + vis < rows && p.history_grew > 0) {
    o.stale += p.history_grew;
    o.dump += "\n" + std::to_string(p.history_grew) + " rows pushed into the scrollback";
  }
  // Above the frame: the host's lines in order, the last ones at least, and blank rows.
  std::vector<std::string> seen;
  int first_seen = -1;
  for (int r = 0; r < top && r < rows; ++r) {
    if (p.rows[r].empty()) continue;
    if (std::find(host.begin(), host.end(), p.rows[r]) == host.end()) {
      ++o.stale;
      continue;
    }
    if (first_seen < 0) first_seen = r;
    seen.push_back(p.rows[r]);
  }
  const bool tail =
      seen.size() <= host.size() && std::equal(seen.begin(), seen.end(), host.end() - seen.size());
  // The terminal may have pushed the earlier ones off the top, never those between.
  o.host_kept = tail && (seen.size() == host.size() || (seen.empty() ? top <= 0 : first_seen == 0));
  return o;
}

struct rz_result {
  int stale = 0;  // the most any frame after a resize left
  bool host_kept = true;
  bool cursor_right = true;
  std::string first_failure;
};

// What each frame of a case must show.
struct rz_recording {
  std::vector<test_shown_rows> expected;
  std::vector<std::vector<std::string>> hosts;
  std::vector<bool> after_resize;
};

// Plays a case into one terminal: the library draws on a pty of the same size, and the terminal
// answers its questions after a resize as that terminal does.
rz_recording rz_play(const rz_case& c, rz_terminal which, rz_term* term) {
  rz_recording rec;
  std::vector<test_shown_rows>& expected = rec.expected;
  std::vector<std::vector<std::string>>& hosts = rec.hosts;
  std::vector<bool>& after_resize = rec.after_resize;
  test_pty pty(c.cols, c.rows);
  test_editor ed(4096, nullptr, -1, pty.slave);
  if (c.bounded) {
    EXPECT_EQ(om_set_bounds(ed, 0, 0, 0, 0), OM_OK);
  }
  std::vector<std::string> host;
  if (!c.bounded) {
    std::string lines;
    for (const char* h : rz_host) {
      lines += std::string(h) + "\r\n";
      host.push_back(h);
    }
    term->feed(lines);
  }
  int rows = c.rows, cols = c.cols;
  bool resized = false;
  // The terminal answers what the library would ask before the frame, with the bytes it sends:
  // who it is, where its cursor is, and where a move to its bottom-right corner took it.
  auto answer = [&] {
    const om_terminal_question q = om_terminal_question_due(ed.editor->state);
    if (!q.bytes) return;
    const std::string asked(q.bytes, q.len);
    std::string said;
    bool corner = false;
    for (size_t i = 0; i < asked.size(); ++i) {
      if (asked.compare(i, 4, "\x1b[>c") == 0) {
        said += "\x1b[>" + std::to_string(rz_attributes[which][0]) + ";" +
                std::to_string(rz_attributes[which][1]) + ";0c";
      } else if (asked.compare(i, 12, "\x1b[9999;9999H") == 0) {
        corner = true;  // its screen and the pty have the same size here
      } else if (asked.compare(i, 2, "\0338") == 0) {  // the cursor restored
        corner = false;
      } else if (asked.compare(i, 4, "\x1b[6n") == 0) {
        const int row = term->cursor_row();
        if (corner) {
          said += "\x1b[" + std::to_string(rows) + ";" + std::to_string(cols) + "R";
        } else if (row >= 0) {
          said += "\x1b[" + std::to_string(row + 1) + ";1R";
        }
      }
    }
    om_terminal_note_answers(ed.editor->state, reinterpret_cast<const unsigned char*>(said.data()),
                             said.size());
  };
  auto shown = [&] {
    term->feed(pty.collect());
    term->picture();
    expected.push_back(test_shown_window(ed, c.prompt, rows));
    hosts.push_back(host);
    after_resize.push_back(resized);
  };
  for (const rz_step& s : c.steps) {
    switch (s.kind) {
    case rz_step::LINE:
      EXPECT_EQ(om_set_buffer(ed, s.text.c_str()), OM_OK);
      break;
    case rz_step::CURSOR:
      EXPECT_EQ(om_set_cursor(ed, s.cursor), OM_OK);
      break;
    case rz_step::RESIZE:
      rows = s.rows;
      cols = s.cols;
      pty.resize(s.cols, rows);
      term->resize(s.cols, rows);
      resized = true;
      break;
    case rz_step::FRAME:
      answer();
      EXPECT_EQ(om_render_apply(ed, c.prompt), 0) << om_last_error(ed);
      shown();
      break;
    case rz_step::SCREEN:
      rows = s.rows;
      cols = s.cols;
      term->resize(s.cols, rows);
      resized = true;
      // Within tmux's lag after the last resize, however long the steps before took here.
      if (ed.editor->state->terminal.resized_ms != 0) {
        ed.editor->state->terminal.resized_ms = om_terminal_clock_ms();
      }
      break;
    case rz_step::TOLD:
      pty.resize(cols, rows);
      break;
    case rz_step::PRINT: {
      answer();
      rz_message m{s.text + "\n"};
      EXPECT_EQ(om_output_print_above(ed, c.prompt, rz_producer, &m), OM_OK);
      host.push_back(s.text);
      shown();
      break;
    }
    }
  }
  return rec;
}

rz_result rz_judge_all(const rz_case& c, const rz_recording& rec,
                       const std::vector<rz_picture>& pictures) {
  rz_result res;
  for (size_t f = 0; f < rec.expected.size(); ++f) {
    if (f >= pictures.size()) {
      res.first_failure = "no picture of frame " + std::to_string(f);
      res.host_kept = false;
      break;
    }
    rz_outcome o = rz_judge(pictures[f], rec.expected[f], rec.hosts[f], c.bounded);
    if (rec.after_resize[f] && o.stale > res.stale) res.stale = o.stale;
    res.host_kept = res.host_kept && o.host_kept;
    res.cursor_right = res.cursor_right && o.cursor_right;
    if (res.first_failure.empty() && (o.stale || !o.host_kept || !o.cursor_right)) {
      res.first_failure = "frame " + std::to_string(f) + ":\n" + o.dump;
    }
  }
  return res;
}

std::string rz_xterm_modules() {
  const char* env = getenv("VORODODUR_XTERM_MODULES");
  std::string dir = env && *env ? env : VORODODUR_XTERM_MODULES_DEFAULT;
  struct stat st;
  if (stat((dir + "/@xterm/headless/package.json").c_str(), &st) != 0) return "";
  if (system("node --version >/dev/null 2>&1") != 0) return "";
  return dir;
}

class Resize : public testing::TestWithParam<std::tuple<size_t, rz_terminal>> {
 protected:
  static std::vector<rz_result> results[RZ_TERMINALS];
  static bool ran[RZ_TERMINALS];
  static std::string table;

  static void SetUpTestSuite() {
    const std::vector<rz_case>& cases = rz_cases();
    for (auto& r : results) r.assign(cases.size(), {});
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cases.size(); ++i) {
      threads.emplace_back([i, &cases] {
        rz_tmux t(cases[i].cols, cases[i].rows, static_cast<int>(i));
        rz_recording rec = rz_play(cases[i], RZ_TMUX, &t);
        results[RZ_TMUX][i] = rz_judge_all(cases[i], rec, t.pictures);
        if (!t.ok) results[RZ_TMUX][i].first_failure = "tmux did not run";
      });
    }
    for (size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].tmux_only) continue;
      rz_vterm v(cases[i].cols, cases[i].rows);
      rz_recording rec = rz_play(cases[i], RZ_LIBVTERM, &v);
      results[RZ_LIBVTERM][i] = rz_judge_all(cases[i], rec, v.pictures);
    }
    const std::string modules = rz_xterm_modules();
    ran[RZ_XTERM] = !modules.empty();
    ran[RZ_VTE] = system(
                      "command -v xvfb-run >/dev/null && /usr/bin/python3 -c \"import gi; "
                      "gi.require_version('Vte', '2.91')\" 2>/dev/null") == 0;
    const std::string commands[RZ_TERMINALS] = {
        "",
        std::string("node ") + VORODODUR_EMULATORS_DIR + "/xterm_replay.js '" + modules +
            "' default",
        "",
        std::string("xvfb-run -a /usr/bin/python3 ") + VORODODUR_EMULATORS_DIR + "/vte_replay.py"};
    for (rz_terminal which : {RZ_XTERM, RZ_VTE}) {
      if (!ran[which]) continue;
      std::vector<rz_xterm> terms;
      std::vector<rz_recording> recs;
      std::vector<size_t> played;
      terms.reserve(cases.size());
      for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].tmux_only) continue;
        terms.emplace_back(cases[i].cols, cases[i].rows);
        recs.push_back(rz_play(cases[i], which, &terms.back()));
        played.push_back(i);
      }
      std::vector<rz_xterm*> all;
      for (rz_xterm& x : terms) all.push_back(&x);
      const bool ok = rz_run_scripts(all, commands[which]);
      for (size_t k = 0; k < played.size(); ++k) {
        const size_t i = played[k];
        results[which][i] = rz_judge_all(cases[i], recs[k], terms[k].pictures);
        if (!ok) results[which][i].first_failure = commands[which] + " failed";
      }
    }
    for (auto& th : threads) th.join();
  }

  static void TearDownTestSuite() { std::printf("%s", table.c_str()); }
};

std::vector<rz_result> Resize::results[RZ_TERMINALS];
bool Resize::ran[RZ_TERMINALS] = {true, false, true, false};
std::string Resize::table = "case | terminal | stale rows | host lines | cursor\n";

TEST_P(Resize, ScreenHoldsHostLinesAndTheFrame) {
  const auto [i, t] = GetParam();
  const rz_case& c = rz_cases()[i];
  if (t == RZ_XTERM && !ran[t]) GTEST_SKIP() << "no node or @xterm/headless";
  if (t == RZ_VTE && !ran[t]) GTEST_SKIP() << "no xvfb-run or VTE for Python (gir1.2-vte-2.91)";
  if (c.tmux_only && t != RZ_TMUX) GTEST_SKIP() << "resizes as only tmux brings them";
  const rz_result& r = results[t][i];
  table += std::string(c.name) + " | " + rz_names[t] + " | " + std::to_string(r.stale) + " | " +
           (r.host_kept ? "kept" : "LOST") + " | " + (r.cursor_right ? "right" : "WRONG") + "\n";
  EXPECT_TRUE(r.first_failure.empty()) << r.first_failure;
}

std::string rz_test_name(const testing::TestParamInfo<std::tuple<size_t, rz_terminal>>& info) {
  std::string name = std::string(rz_cases()[std::get<0>(info.param)].name) + "_on_" +
                     rz_names[std::get<1>(info.param)];
  return emulator_test_name(name);
}

INSTANTIATE_TEST_SUITE_P(Cases, Resize,
                         testing::Combine(testing::Range<size_t>(0, rz_cases().size()),
                                          testing::Values(RZ_LIBVTERM, RZ_XTERM, RZ_TMUX, RZ_VTE)),
                         rz_test_name);

}  // namespace

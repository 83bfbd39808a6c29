// What terminals show when they change size under a line being edited. The library draws on a
// pseudo-terminal whose size the test changes between frames; each terminal gets the resizes at
// the same points, and the bytes the library drew after it answered as that terminal does:
// libvterm, xterm and rxvt-unicode (truncate their rows), tmux, xterm.js headless, VTE, GNU screen
// and kitty (reflow them). After every frame the screen must hold the host's lines above the
// prompt, then exactly the frame laid out at the size of the moment, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "emulator_support.h"
#include "output/output.h"
#include "render/geometry.h"
#include "render/layout.h"
#include "render/render.h"
#include "render/terminal.h"
#include "support/editor.h"
#include "support/pty.h"

namespace {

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
    TOLD,    // the kernel gets the screen's size
    HELD     // a frame is drawn whose bytes reach the terminal at its next change of size, or
             // before the kernel is told of it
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
// A frame still going out when the terminal resizes: a terminal that reads late (tmux under load,
// one behind a slow link) draws it at its new size.
rz_step rz_held_frame() {
  return {rz_step::HELD, "", 0, 0, 0};
}

struct rz_case {
  const char* name;
  int cols, rows;
  const char* prompt;
  bool bounded;  // a box of the whole terminal, following its size
  std::vector<rz_step> steps;
  bool tmux_only = false;  // the resizes come as only tmux brings them
  int host_rows = 4;       // the host's lines above the first frame: past the screen's height,
                           // the frame starts on the bottom row, as a shell's does
};

const std::string rz_words =
    "the quick brown fox jumps over the lazy dog while seven wizards quietly hex the jovial "
    "sphinx of black quartz and pack my box with five dozen liquor jugs";

// Two rows at 80 columns after either prompt below, three after "> ".
const std::string rz_two_rows =
    "echo the quick brown fox jumps over the lazy dog while seven wizards quietly hex the jovial";
const std::string rz_three_rows = rz_words + " while the five boxing wizards jump quickly";
const char* const rz_long_prompt = "user@host:~/src/demo> ";  // 22 columns

const std::vector<rz_case>& rz_cases() {
  static const std::vector<rz_case> cases = {
      {"height 24 to 2 and back under three rows",
       80,
       24,
       "> ",
       false,
       {rz_line(rz_three_rows), rz_frame(), rz_resize(80, 2), rz_frame(), rz_resize(80, 24),
        rz_frame()},
       false,
       40},
      {"height 24 to 6 and back under three rows",
       80,
       24,
       "> ",
       false,
       {rz_line(rz_three_rows), rz_frame(), rz_resize(80, 6), rz_frame(), rz_resize(80, 24),
        rz_frame()},
       false,
       40},
      {"corner drag 80x24 to 50x20 to 90x24",
       80,
       24,
       "> ",
       false,
       {rz_line(rz_two_rows), rz_frame(), rz_resize(50, 20), rz_frame(), rz_resize(90, 24),
        rz_frame()},
       false,
       40},
      {"corner drag 80x24 to 50x20 to 90x24, a long prompt",
       80,
       24,
       rz_long_prompt,
       false,
       {rz_line(rz_two_rows), rz_frame(), rz_resize(50, 20), rz_frame(), rz_resize(90, 24),
        rz_frame()},
       false,
       40},
      {"corner drag 80x24 to 50x24 to 30x20 to 90x24",
       80,
       24,
       "> ",
       false,
       {rz_line(rz_two_rows), rz_frame(), rz_resize(50, 24), rz_frame(), rz_resize(30, 20),
        rz_frame(), rz_resize(90, 24), rz_frame()},
       false,
       40},
      {"corner drag 80x24 to 50x24 to 30x20 to 90x24, a long prompt",
       80,
       24,
       rz_long_prompt,
       false,
       {rz_line(rz_two_rows), rz_frame(), rz_resize(50, 24), rz_frame(), rz_resize(30, 20),
        rz_frame(), rz_resize(90, 24), rz_frame()},
       false,
       40},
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
      {"a resize while a frame goes out",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line(rz_words + " x"), rz_held_frame(), rz_screen(25, 8),
        rz_told(), rz_frame(), rz_line(rz_words), rz_frame()},
       false},
      {"a resize while a frame that rewrites every row goes out",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line("x " + rz_words), rz_held_frame(), rz_screen(25, 8),
        rz_told(), rz_frame(), rz_line(rz_words), rz_frame()},
       false},
      {"a resize while a frame that adds a row goes out",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(),
        rz_line(rz_words + " and then some more words to fill a row"), rz_held_frame(),
        rz_screen(25, 8), rz_told(), rz_frame()},
       false},
      {"a resize while a frame with the cursor on its first row goes out",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line("x " + rz_words), rz_cursor(40), rz_held_frame(),
        rz_screen(25, 8), rz_told(), rz_frame(), rz_cursor(3), rz_frame()},
       false},
      {"a resize with rows to spare while a frame goes out",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line(rz_words + " x"), rz_held_frame(), rz_screen(30, 20),
        rz_told(), rz_frame()}},
      {"a resize while two frames go out, the second before the kernel is told",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line(rz_words + " x"), rz_held_frame(), rz_screen(30, 20),
        rz_line(rz_words + " xy"), rz_held_frame(), rz_told(), rz_frame()}},
      {"a change of height alone while a frame that rewrites every row goes out",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line("x " + rz_words), rz_held_frame(), rz_screen(80, 3),
        rz_told(), rz_frame()}},
      {"a wider screen while a frame that rewrites every row goes out",
       25,
       8,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line("x " + rz_words), rz_held_frame(), rz_screen(80, 24),
        rz_told(), rz_frame()},
       false,
       40},
      {"a frame that moves up, read late with rows to spare",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line("x " + rz_words), rz_held_frame(), rz_screen(30, 20),
        rz_told(), rz_frame()}},
      {"a frame with the cursor on its first row, read late with rows to spare",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line("x " + rz_words), rz_cursor(40), rz_held_frame(),
        rz_screen(30, 20), rz_told(), rz_frame(), rz_cursor(3), rz_frame()}},
      {"Ctrl-U under three rows, read late",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_frame(), rz_line(""), rz_held_frame(), rz_screen(25, 8), rz_told(),
        rz_frame()}},
      {"a key that rewraps the middle row, read late",
       80,
       24,
       "demo> ",
       false,
       {rz_line(rz_words), rz_cursor(90), rz_frame(),
        rz_line(rz_words.substr(0, 90) + "xyz " + rz_words.substr(90)), rz_cursor(94),
        rz_held_frame(), rz_screen(40, 24), rz_told(), rz_frame()}},
      {"a box's frame that rewrites its row, read late",
       80,
       24,
       "> ",
       true,
       {rz_line("echo the quick brown fox jumps"), rz_frame(),
        rz_line("echo the quick brown fox jumps over"), rz_held_frame(), rz_screen(30, 20),
        rz_told(), rz_frame()}},
      {"a box's frame that shrinks, read late",
       80,
       24,
       "> ",
       true,
       {rz_line(rz_three_rows), rz_frame(), rz_line("echo"), rz_held_frame(), rz_screen(30, 20),
        rz_told(), rz_frame()}},
      {"a box's frame that grows, read late",
       80,
       24,
       "> ",
       true,
       {rz_line(rz_words), rz_frame(), rz_line(rz_words + " x"), rz_held_frame(), rz_screen(30, 20),
        rz_told(), rz_frame()}},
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

// Cases a terminal still gets wrong, with the reason: played and shown in the table, not judged.
struct rz_known {
  const char* name;
  std::vector<emulator_kind> on;
  const char* why;
};

const char* const rz_kitty_inside =
    "read late; kitty put the cursor that stood inside a row it cut somewhere of its own, which "
    "no count of where the old frame's rows went follows";
const char* const rz_counted_cut =
    "read late at a narrower width by a terminal not known to reflow, whose rows are counted "
    "as cut: reflowed pieces of the old frame stay above the new one";
const char* const rz_urxvt_box =
    "read late; rxvt-unicode reflows its rows once its scrollback holds some, which is not what it "
    "is taken to do, and the box's rows above the frame have gone there";

const std::vector<rz_known>& rz_known_cases() {
  static const std::vector<rz_known> known = {
      {"Ctrl-U under three rows, read late", {EMULATOR_KITTY_UNNAMED}, rz_counted_cut},
      {"a key that rewraps the middle row, read late", {EMULATOR_KITTY}, rz_kitty_inside},
      {"a box's frame that shrinks, read late", {EMULATOR_URXVT}, rz_urxvt_box},
      {"a box's frame that grows, read late", {EMULATOR_URXVT}, rz_urxvt_box},
  };
  return known;
}

const rz_known* rz_find_known(const char* name, emulator_kind t) {
  for (const rz_known& k : rz_known_cases()) {
    if (std::string(k.name) == name && std::find(k.on.begin(), k.on.end(), t) != k.on.end()) {
      return &k;
    }
  }
  return nullptr;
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

rz_outcome rz_judge(const emulator_picture& p, const test_shown_rows& e,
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

// Within tmux's lag after the last resize, however long the steps before took here.
void rz_within_screen_lag(om_state* st) {
  if (st->terminal.resized_ms != 0) st->terminal.resized_ms = om_clock_ms();
}

// Plays a case into one terminal: the library draws on a pty of the same size, and the terminal
// answers its questions after a resize as that terminal does.
rz_recording rz_play(const rz_case& c, emulator_kind which, emulator_terminal* term) {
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
    for (int h = 1; h <= c.host_rows; ++h) {
      lines += std::to_string(h) + "\r\n";
      host.push_back(std::to_string(h));
    }
    term->feed(lines);
  }
  // The prompt first, as a readline draws it before the first key: every frame of the case then
  // moves from the one before, as typing's do.
  EXPECT_EQ(om_render_apply(ed, c.prompt), 0) << om_last_error(ed);
  int rows = c.rows, cols = c.cols;
  bool resized = false;
  std::string held;  // a frame's bytes not yet read by the terminal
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
      emulator_answer(ed.editor->state, which, term, cols, rows);
      EXPECT_EQ(om_render_apply(ed, c.prompt), 0) << om_last_error(ed);
      shown();
      break;
    case rz_step::HELD:
      emulator_answer(ed.editor->state, which, term, cols, rows);
      EXPECT_EQ(om_render_apply(ed, c.prompt), 0) << om_last_error(ed);
      held = pty.collect();
      break;
    case rz_step::SCREEN:
      rows = s.rows;
      cols = s.cols;
      term->resize(s.cols, rows);
      term->feed(held);
      held.clear();
      resized = true;
      rz_within_screen_lag(ed.editor->state);
      break;
    case rz_step::TOLD:
      term->feed(held);
      held.clear();
      pty.resize(cols, rows);
      break;
    case rz_step::PRINT: {
      emulator_answer(ed.editor->state, which, term, cols, rows);
      emulator_message m{s.text + "\n"};
      EXPECT_EQ(om_output_print_above(ed, c.prompt, emulator_producer, &m), OM_OK);
      host.push_back(s.text);
      shown();
      break;
    }
    }
  }
  return rec;
}

rz_result rz_judge_all(const rz_case& c, const rz_recording& rec,
                       const std::vector<emulator_picture>& pictures) {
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

const std::vector<emulator_kind> rz_terminals = {
    EMULATOR_LIBVTERM, EMULATOR_XTERM_JS,      EMULATOR_TMUX,  EMULATOR_VTE,  EMULATOR_SCREEN,
    EMULATOR_KITTY,    EMULATOR_KITTY_UNNAMED, EMULATOR_XTERM, EMULATOR_URXVT};

// Why a terminal cannot show a case as the library models it, or null where it can:
// - kitty's window has a least width, and a cursor that stood inside a row a narrowing cuts it puts
//   somewhere of its own (at row 3, column 73 of a line of 138 columns, it goes to row 5, column 5
//   at 50 columns; at column 11, to column 12), which no count follows;
// - rxvt-unicode cuts its rows while its scrollback is empty, but reflows them once it holds rows,
//   and then puts the cursor on the first row of its line;
// - xterm keeps the cells a narrowing cut off, beyond the reach of any erase at the narrower width,
//   and shows them again when it widens: in the rows the host printed over the old frame too.
const char* rz_cannot(const rz_case& c, emulator_kind k) {
  if (k == EMULATOR_KITTY || k == EMULATOR_KITTY_UNNAMED) {
    for (const rz_step& s : c.steps) {
      if (s.kind == rz_step::RESIZE && s.cols < 10) return "kitty's window is never so narrow";
    }
    const std::string name = c.name;
    if (name == "cursor past the new width" || name == "reverse search") {
      return "kitty moves a cursor inside a row it cuts to a place no count follows";
    }
  }
  if (k == EMULATOR_URXVT) {
    bool scrolled = !c.bounded && c.host_rows >= c.rows;
    int cols = c.cols, rows = c.rows;
    for (const rz_step& s : c.steps) {
      if (s.kind != rz_step::RESIZE) continue;
      if (s.cols != cols && scrolled) return "rxvt-unicode reflows once its scrollback holds rows";
      scrolled = scrolled || s.rows < rows;
      cols = s.cols;
      rows = s.rows;
    }
  }
  if (k == EMULATOR_XTERM) {
    bool narrowed = false;
    for (const rz_step& s : c.steps) {
      if (s.kind == rz_step::RESIZE && s.cols < c.cols) narrowed = true;
      if (s.kind == rz_step::PRINT && narrowed) return "xterm shows again the cells it cut off";
    }
  }
  return nullptr;
}

// Every case is played into every terminal before the first test; each terminal answers, so the
// library's bytes differ from one to the next.
class Resize : public testing::TestWithParam<emulator_param> {
 protected:
  static std::vector<rz_result> results[EMULATOR_KINDS];
  static emulator_shown shown;
  static std::string table;

  static void SetUpTestSuite() {
    const std::vector<rz_case>& cases = rz_cases();
    std::vector<rz_recording> recordings[EMULATOR_KINDS];
    for (auto& r : recordings) r.assign(cases.size(), {});
    auto played = [&cases](size_t i, emulator_kind k) {
      return (!cases[i].tmux_only || k == EMULATOR_TMUX) && !rz_cannot(cases[i], k);
    };
    auto play = [&cases, &recordings](size_t i, emulator_kind k, emulator_terminal* term) {
      recordings[k][i] = rz_play(cases[i], k, term);
    };
    shown = emulator_show_all("resize", cases, rz_terminals, played, play, true);
    for (emulator_kind k : rz_terminals) {
      results[k].assign(cases.size(), {});
      for (size_t i = 0; i < cases.size(); ++i) {
        if (!played(i, k) || !shown.why_not[k].empty()) continue;
        const emulator_showing& s = shown.of[k][i];
        results[k][i] = rz_judge_all(cases[i], recordings[k][i], s.pictures);
        if (!s.failure.empty()) results[k][i].first_failure = s.failure;
      }
    }
  }

  static void TearDownTestSuite() { std::printf("%s", table.c_str()); }
};

std::vector<rz_result> Resize::results[EMULATOR_KINDS];
emulator_shown Resize::shown;
std::string Resize::table = "case | terminal | stale rows | host lines | cursor\n";

TEST_P(Resize, ScreenHoldsHostLinesAndTheFrame) {
  const auto [i, t] = GetParam();
  const rz_case& c = rz_cases()[i];
  EMULATOR_SKIP_UNLESS_SHOWN(shown, t);
  if (c.tmux_only && t != EMULATOR_TMUX) GTEST_SKIP() << "resizes as only tmux brings them";
  if (rz_cannot(c, t)) GTEST_SKIP() << rz_cannot(c, t);
  const rz_result& r = results[t][i];
  const rz_known* known = rz_find_known(c.name, t);
  table += std::string(c.name) + " | " + emulator_kind_name(t) + " | " + std::to_string(r.stale) +
           " | " + (r.host_kept ? "kept" : "LOST") + " | " + (r.cursor_right ? "right" : "WRONG") +
           (known ? " (known)\n" : "\n");
  if (known) {
    GTEST_SKIP() << known->why
                 << (r.first_failure.empty() ? " (yet this time the screen was right)"
                                             : ":\n" + r.first_failure);
  }
  if (t == EMULATOR_KITTY_UNNAMED) {
    // A terminal the library does not know keeps every host line; until a resize shows how it
    // moves its rows, pieces of the old frame may stay above the new one.
    EXPECT_TRUE(r.host_kept && r.cursor_right) << r.first_failure;
    return;
  }
  EXPECT_TRUE(r.first_failure.empty()) << r.first_failure;
}

INSTANTIATE_TEST_SUITE_P(Cases, Resize,
                         testing::Combine(testing::Range<size_t>(0, rz_cases().size()),
                                          testing::ValuesIn(rz_terminals)),
                         [](const testing::TestParamInfo<emulator_param>& info) {
                           return emulator_param_name(rz_cases()[std::get<0>(info.param)].name,
                                                      std::get<1>(info.param));
                         });

// What the trace a frame leaves rests on, on every terminal: a saved cursor one column in from the
// right edge stays off column 0 through a narrowing, and one saved after the narrowing at the
// old width's distance from the edge is on column 0. The cursor stands on a two-row line as a
// frame's does, then the trace is saved, the width narrows before or after, and the cursor is
// restored.
struct rz_trace_case {
  const char* name;
  int cols, rows;
  bool late;
};

const std::vector<rz_trace_case>& rz_trace_cases() {
  static const std::vector<rz_trace_case> cases = {
      {"saved before a narrowing", 80, 24, false},
      {"saved after a narrowing", 80, 24, true},
  };
  return cases;
}

class SavedCursor : public testing::TestWithParam<emulator_param> {
 protected:
  static emulator_shown shown;
  static void SetUpTestSuite() {
    shown = emulator_show_all(
        "trace", rz_trace_cases(), rz_terminals, [](size_t, emulator_kind) { return true; },
        [](size_t i, emulator_kind, emulator_terminal* term) {
          const rz_trace_case& c = rz_trace_cases()[i];
          term->feed("1\r\n2\r\n3\r\n4\r\n> " + std::string(78, 'a') + std::string(22, 'b'));
          if (c.late) term->resize(30, c.rows);
          term->feed(
              "\x1b[80C\x1b[78D\x1b"
              "7\r");
          if (!c.late) term->resize(30, c.rows);
          term->feed(
              "\x1b"
              "8");
          term->picture();
        });
  }
};
emulator_shown SavedCursor::shown;

TEST_P(SavedCursor, ItsColumnTellsTheWidthItWasSavedAt) {
  const auto [i, t] = GetParam();
  EMULATOR_SKIP_UNLESS_SHOWN(shown, t);
  const emulator_showing& s = shown.of[t][i];
  ASSERT_TRUE(s.failure.empty()) << s.failure;
  ASSERT_EQ(s.pictures.size(), 1u);
  if (rz_trace_cases()[i].late) {
    EXPECT_EQ(s.pictures[0].cursor_col, 0);
  } else {
    EXPECT_GT(s.pictures[0].cursor_col, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SavedCursor,
                         testing::Combine(testing::Range<size_t>(0, rz_trace_cases().size()),
                                          testing::ValuesIn(rz_terminals)),
                         [](const testing::TestParamInfo<emulator_param>& info) {
                           return emulator_param_name(
                               rz_trace_cases()[std::get<0>(info.param)].name,
                               std::get<1>(info.param));
                         });

}  // namespace

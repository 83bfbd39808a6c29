// A box that keeps its log: the prompt stands on the bottom rows of a box that reaches the
// terminal's bottom, the host prints numbered messages above it, and the line grows and shrinks
// between them, also after a resize. After
// every frame the screen must hold the messages in order right above the prompt's row of pending
// output, as a terminal of that many rows would: none covered when the prompt grows, none left
// apart by a blank row when it shrinks, only those scrolled off the box's top gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "emulator_support.h"
#include "output/output.h"
#include "support/editor.h"
#include "support/pty.h"

namespace {

struct bl_step {
  enum kind_t {
    PRINT,
    LINE,
    RESIZE
  } kind;
  std::string text;  // the message, or the line
  int cols = 0, rows = 0;
};
bl_step bl_print(int n) {
  return {bl_step::PRINT, std::to_string(n)};
}
bl_step bl_line(std::string text) {
  return {bl_step::LINE, std::move(text)};
}
// The terminal changes size; the next step's frame follows it.
bl_step bl_resize(int cols, int rows) {
  return {bl_step::RESIZE, "", cols, rows};
}

struct bl_case {
  const char* name;
  int cols, rows;
  std::vector<bl_step> steps;
  int box_top = 0;  // the box reaches from this row to the bottom; the host's rows above it
};

const std::string bl_two_rows =
    "the quick brown fox jumps over the lazy dog while seven wizards quietly hex";
const std::string bl_three_rows =
    bl_two_rows + " the jovial sphinx of black quartz and pack my box with five dozen";

const std::vector<bl_case>& bl_cases() {
  static const std::vector<bl_case> cases = {
      {"the prompt grows and shrinks between messages",
       60,
       10,
       {bl_line("one"), bl_print(1), bl_print(2), bl_print(3), bl_line(bl_two_rows), bl_print(4),
        bl_line(bl_three_rows), bl_print(5), bl_line(""), bl_print(6), bl_line(bl_two_rows),
        bl_line("x"), bl_print(7), bl_print(8)}},
      {"a log longer than the box",
       60,
       8,
       {bl_line("one"), bl_print(1), bl_print(2), bl_print(3), bl_print(4), bl_print(5),
        bl_print(6), bl_print(7), bl_print(8), bl_print(9), bl_line(bl_three_rows), bl_print(10),
        bl_line(""), bl_print(11), bl_line(bl_two_rows), bl_line("y"), bl_print(12)}},
      {"a box of three rows at the bottom, narrowed",
       80,
       6,
       {bl_line("one"), bl_print(1), bl_resize(60, 6), bl_line("one"), bl_print(2)},
       3},
      {"a box of three rows at the bottom, narrowed under a line of two rows, then Ctrl-U",
       80,
       6,
       {bl_line("one"), bl_print(1), bl_resize(60, 6), bl_line(bl_two_rows), bl_line(""),
        bl_print(2)},
       3},
  };
  return cases;
}

// What each frame must leave: the whole screen, row by row.
using bl_recording = std::vector<std::vector<std::string>>;

// The rows above the prompt as a terminal of that many rows would hold them: a message goes on
// the last and the rows scroll up; the prompt growing takes the rows above up with it, shrinking
// brings them down, blank rows in at the top.
struct bl_log {
  std::vector<std::string> rows;
  bool placed = false;

  void frame_at(int top) {
    const int had = static_cast<int>(rows.size());
    if (!placed) {
      rows.assign(static_cast<size_t>(top), "");
      placed = true;
    } else if (top < had) {
      rows.erase(rows.begin(), rows.begin() + (had - top));
    } else if (top > had) {
      rows.insert(rows.begin(), static_cast<size_t>(top - had), "");
    }
  }
  void print(const std::string& message) {
    rows.back() = message;
    rows.erase(rows.begin());
    rows.push_back("");
  }
};

bl_recording bl_play(const bl_case& c, emulator_kind which, emulator_terminal* term) {
  bl_recording rec;
  test_pty pty(c.cols, c.rows);
  test_editor ed(4096, nullptr, -1, pty.slave);
  std::vector<std::string> host;
  for (int r = 0; r < c.box_top; ++r) host.push_back("host " + std::to_string(r));
  std::string lines;
  for (const std::string& h : host) lines += h + "\r\n";
  term->feed(lines);
  EXPECT_EQ(om_set_bounds(ed, 0, c.box_top, 0, 0), OM_OK);
  bl_log log;
  const char* prompt = "> ";
  int cols = c.cols, rows = c.rows;
  for (const bl_step& s : c.steps) {
    if (s.kind == bl_step::RESIZE) {
      cols = s.cols;
      rows = s.rows;
      pty.resize(cols, rows);
      term->resize(cols, rows);
      continue;
    }
    emulator_answer(ed.editor->state, which, term, cols, rows);
    if (s.kind == bl_step::PRINT) {
      emulator_message m{s.text + "\n"};
      EXPECT_EQ(om_output_print_above(ed, prompt, emulator_producer, &m), OM_OK)
          << om_last_error(ed);
      log.print(s.text);
    } else {
      EXPECT_EQ(om_set_buffer(ed, s.text.c_str()), OM_OK);
      EXPECT_EQ(om_render_apply(ed, prompt), 0) << om_last_error(ed);
    }
    const test_shown_rows frame = test_shown_window(ed, prompt, rows - c.box_top);
    log.frame_at(rows - c.box_top - static_cast<int>(frame.rows.size()));
    std::vector<std::string> want = host;
    want.insert(want.end(), log.rows.begin(), log.rows.end());
    want.insert(want.end(), frame.rows.begin(), frame.rows.end());
    rec.push_back(want);
    term->feed(pty.collect());
    term->picture();
  }
  return rec;
}

const std::vector<emulator_kind> bl_terminals = {EMULATOR_LIBVTERM, EMULATOR_TMUX, EMULATOR_SCREEN};

class BoxLog : public testing::TestWithParam<emulator_param> {
 protected:
  static std::vector<bl_recording> recordings[EMULATOR_KINDS];
  static emulator_shown shown;

  static void SetUpTestSuite() {
    const std::vector<bl_case>& cases = bl_cases();
    for (auto& r : recordings) r.assign(cases.size(), {});
    shown = emulator_show_all(
        "boxlog", cases, bl_terminals, [](size_t, emulator_kind) { return true; },
        [&cases](size_t i, emulator_kind k, emulator_terminal* term) {
          recordings[k][i] = bl_play(cases[i], k, term);
        });
  }
};

std::vector<bl_recording> BoxLog::recordings[EMULATOR_KINDS];
emulator_shown BoxLog::shown;

TEST_P(BoxLog, MessagesStayInOrderRightAboveThePrompt) {
  const auto [i, t] = GetParam();
  EMULATOR_SKIP_UNLESS_SHOWN(shown, t);
  const emulator_showing& s = shown.of[t][i];
  ASSERT_TRUE(s.failure.empty()) << s.failure;
  const bl_recording& want = recordings[t][i];
  ASSERT_EQ(s.pictures.size(), want.size());
  for (size_t f = 0; f < want.size(); ++f) {
    std::string dump;
    for (const std::string& row : s.pictures[f].rows) dump += "|" + row + "|\n";
    ASSERT_EQ(s.pictures[f].rows, want[f]) << "after step " << f << ":\n" << dump;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxLog,
                         testing::Combine(testing::Range<size_t>(0, bl_cases().size()),
                                          testing::ValuesIn(bl_terminals)),
                         [](const testing::TestParamInfo<emulator_param>& info) {
                           return emulator_param_name(bl_cases()[std::get<0>(info.param)].name,
                                                      std::get<1>(info.param));
                         });

}  // namespace

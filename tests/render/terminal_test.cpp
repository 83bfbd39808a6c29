#include "render/terminal.h"

#include <gtest/gtest.h>
#include <ombrel/vorododur.h>

#include <string>

#include "support/editor.h"
#include "support/pty.h"

namespace {

std::string asked(const om_terminal_question& q) {
  return q.bytes ? std::string(q.bytes, q.len) : std::string();
}

void answer(om_state* st, const std::string& bytes) {
  om_terminal_note_answers(st, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

constexpr const char* who = "\x1b[>c\x1b[6n";
constexpr const char* where = "\x1b[6n";
constexpr const char* screen =
    "\x1b[6n\x1b"
    "7\x1b[9999;9999H\x1b[6n\x1b"
    "8";

// What is asked after a resize follows what the terminal said it is: asked once a size, the
// kind the first time, and of tmux its screen's size for a moment after each resize.
TEST(Terminal, QuestionsFollowWhatTheTerminalSaid) {
  struct Case {
    const char* name;
    bool bounded;
    const char* first_answers;  // to the first question, which asks who it is
    const char* after_frame;    // asked again right after the frame that followed
    int after_frame_reports;
    const char* next_resize;  // asked at the next resize
  };
  const Case cases[] = {
      {"silent: asked again at the next size", false, "", "", 0, who},
      {"libvterm truncates: needs no answer", false, "\x1b[>0;100;0c\x1b[2;1R", "", 0, ""},
      {"xterm.js", false, "\x1b[>0;276;0c\x1b[2;1R", "", 0, ""},
      {"VTE", false, "\x1b[>65;7006;0c\x1b[2;1R", "", 0, ""},
      {"GNU screen: the cursor at every size", false, "\x1b[>83;40900;0c\x1b[2;1R", "", 0, where},
      {"tmux: its screen's size after every resize", false, "\x1b[>84;0;0c\x1b[2;1R", screen, 2,
       screen},
      {"kitty", false, "\x1b[>1;4000;26c\x1b[2;1R", "", 0, ""},
      {"xterm truncates", false, "\x1b[>41;379;0c\x1b[2;1R", "", 0, ""},
      {"a kind not known: the cursor at every size", false, "\x1b[>1;11301;0c\x1b[2;1R", "", 0,
       where},
      {"no attributes: the cursor at every size", false, "\x1b[2;1R", "", 0, where},
      {"bounded: the cursor is asked at every size", true, "\x1b[>0;100;0c\x1b[2;1R", "", 0, where},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pty pty(40, 10);
    test_editor ed(4096, "hello", -1, pty.slave);
    if (c.bounded) {
      ASSERT_EQ(om_set_bounds(ed, 0, 0, 0, 0), OM_OK);
    }
    EXPECT_EQ(asked(om_terminal_question_due(ed)), "");  // nothing on screen yet
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), "");  // no resize
    pty.resize(30, 10);
    const om_terminal_question first = om_terminal_question_due(ed);
    EXPECT_EQ(asked(first), who);
    EXPECT_EQ(first.reports, 1);
    answer(ed, c.first_answers);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    const om_terminal_question again = om_terminal_question_due(ed);
    EXPECT_EQ(asked(again), c.after_frame);
    EXPECT_EQ(again.reports, c.after_frame_reports);
    if (again.bytes) answer(ed, "\x1b[2;1R\x1b[10;30R");
    pty.resize(25, 10);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), c.next_resize);
    answer(ed, "");  // silent this time: not asked again at this size
    EXPECT_EQ(asked(om_terminal_question_due(ed)), "");
  }
}

// A terminal whose answer names no known kind shows in its cursor's column, after a narrowing,
// whether it cut the cursor's row or reflowed it, where the cursor stood past the new width.
TEST(Terminal, AKindNotKnownIsLearntFromTheCursorsColumn) {
  struct Case {
    const char* name;
    const char* line;
    const char* answers;
    bool reflows;
  };
  // "> " and 36 letters: the cursor on column 38, from 0; at 30 columns, 8 once reflowed.
  const std::string past = std::string(36, 'a');
  const Case cases[] = {
      {"moved with its text", past.c_str(), "\x1b[>2;0;0c\x1b[2;9R", true},
      {"kept on the last column", past.c_str(), "\x1b[>2;0;0c\x1b[1;30R", false},
      {"no attributes, moved with its text", past.c_str(), "\x1b[2;9R", true},
      {"within the new width: cannot tell", "abc", "\x1b[>2;0;0c\x1b[1;6R", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pty pty(40, 10);
    test_editor ed(4096, c.line, -1, pty.slave);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    pty.resize(30, 10);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), who);
    answer(ed, c.answers);
    om_state* st = ed.editor->state;
    EXPECT_EQ(st->terminal.reflow,
              c.reflows ? OM_REFLOW_ALL_KEEPS_SCROLLBACK : OM_REFLOW_NOT_YET_SEEN);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    pty.resize(25, 10);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), c.reflows ? "" : where);
  }
}

// The frame after a question takes the size its answers were noted at: what tmux said of its
// screen while the kernel still has the size it lags at, else the kernel's.
TEST(Terminal, AnswersGiveTheSizeTheFrameTakes) {
  struct Case {
    const char* name;
    const char* answers;
    int cols, rows;
  };
  const Case cases[] = {
      {"silent", "", 30, 10},
      {"the cursor alone", "\x1b[2;1R", 30, 10},
      {"tmux's screen, narrower than the kernel says", "\x1b[2;1R\x1b[9;25R", 25, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pty pty(40, 10);
    test_editor ed(4096, "hello", -1, pty.slave);
    answer(ed, "\x1b[>84;0;0c\x1b[2;1R");  // tmux
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    pty.resize(30, 10);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), screen);
    const std::string b = c.answers;
    const om_terminal_size noted =
        om_terminal_note_answers(ed, reinterpret_cast<const unsigned char*>(b.data()), b.size());
    EXPECT_EQ(noted.cols, c.cols);
    EXPECT_EQ(noted.rows, c.rows);
    EXPECT_TRUE(noted.told);
    const om_terminal_size now = om_terminal_size_now(ed);  // and what a query would say now
    EXPECT_EQ(now.cols, noted.cols);
    EXPECT_EQ(now.rows, noted.rows);
  }
}

// The answers as the terminal sends them, in whatever order and pieces the key reader set them
// aside: the first cursor report is the cursor, a second the screen's corner.
TEST(Terminal, AnswersAreReadInOrder) {
  struct Case {
    const char* bytes;
    int row, col, da_first, da_second, screen_rows, screen_cols;
  };
  const Case cases[] = {
      {"", 0, 0, -1, -1, 0, 0},
      {"\x1b[>84;0;0c\x1b[7;1R", 7, 1, 84, 0, 0, 0},
      {"\x1b[>1c", 0, 0, 1, 0, 0, 0},  // missing numbers read as 0
      {"\x1b[7;3R\x1b[24;80R", 7, 3, -1, -1, 24, 80},
      {"\x1b[>0;276;0c\x1b[12;40R\x1b[30;100R", 12, 40, 0, 276, 30, 100},
      {"\x1b[9999999;1R", 0, 0, -1, -1, 0, 0},  // no screen is so large: not an answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const std::string b = c.bytes;
    const om_terminal_report r =
        om_terminal_report_of(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.col, c.col);
    EXPECT_EQ(r.da_first, c.da_first);
    EXPECT_EQ(r.da_second, c.da_second);
    EXPECT_EQ(r.screen_rows, c.screen_rows);
    EXPECT_EQ(r.screen_cols, c.screen_cols);
  }
}

}  // namespace

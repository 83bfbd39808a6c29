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

// A frame read after a narrowing, at the new width, began inside the old frame's rows: the
// cursor it saved says so, and the erase that follows begins at the first row either frame has
// there. The saved cursor is believed only where the frame, so read, leaves the cursor on the row
// the terminal reports.
TEST(Terminal, TheSavedCursorTellsAFrameReadAfterANarrowing) {
  struct Case {
    const char* name;
    const char* cursor;  // the first answer after the resize
    const char* saved;   // the saved cursor's
    bool late;
    const char* erase;  // how the frame after begins
  };
  // "> " and 100 letters at 80 columns take 80 and 22 columns, the cursor on column 22 of the
  // second row; 100 others replace them. libvterm cuts its rows: at 30 columns the old second
  // row is still the second, and the replacing frame, read there, began on the first row and
  // took three rows for its first and one for its second.
  const Case cases[] = {
      {"read before the resize", "\x1b[2;30R", "\x1b[2;2R", false, "\r\x1b[1A\x1b[0K"},
      {"read after", "\x1b[4;23R", "\x1b[2;1R", true, "\r\x1b[3A\x1b[0K"},
      {"read after, yet the cursor is elsewhere", "\x1b[2;30R", "\x1b[2;1R", false,
       "\r\x1b[1A\x1b[0K"},
      {"a saved cursor the terminal forgot", "\x1b[4;23R", "\x1b[1;1R", false, "\r\x1b[1A\x1b[0K"},
      {"one it cannot restore", "\x1b[4;1R", "\x1b[4;1R", false, "\r\x1b[1A\x1b[0K"},
      {"no answer", "\x1b[4;23R", "", false, "\r\x1b[1A\x1b[0K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pty pty(80, 24);
    test_editor ed(4096, std::string(100, 'a').c_str(), -1, pty.slave);
    answer(ed, "\x1b[>0;100;0c\x1b[1;1R");  // libvterm
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    ASSERT_EQ(om_set_buffer(ed, std::string(100, 'b').c_str()), OM_OK);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    EXPECT_NE(pty.collect(200).find("\x1b[80C\x1b[78D\x1b"
                                    "7\r\x1b[1A"),
              std::string::npos);
    pty.resize(30, 24);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), where);  // a kind that needs no answer else
    const std::string first = c.cursor;
    const om_terminal_size size = om_terminal_note_answers(
        ed, reinterpret_cast<const unsigned char*>(first.data()), first.size());
    const om_terminal_question then = om_terminal_question_then(ed, size);
    const std::string back = first.substr(0, first.size() - 1) + "H";
    EXPECT_EQ(asked(then),
              "\x1b"
              "8\x1b[6n" +
                  back);
    EXPECT_EQ(then.reports, 1);
    const std::string saved = c.saved;
    om_terminal_note_trace(ed, reinterpret_cast<const unsigned char*>(saved.data()), saved.size());
    EXPECT_EQ(ed.editor->state->terminal.trace.late, c.late);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    EXPECT_EQ(pty.collect(200).rfind(c.erase, 0), 0u);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), "");  // asked once a size
  }
}

// A terminal whose answer names no known kind shows it also in the row it moves the cursor to, when
// only the width narrowed and the frame had rows to spare below: a reflow moves the cursor down by
// the rows it adds above it, a cut leaves it on its row. The saved cursor gives the row the frame
// began on.
TEST(Terminal, AKindNotKnownIsLearntFromTheRowOfTheCursor) {
  struct Case {
    const char* name;
    int rows_after;
    const char* cursor;
    int8_t kind;
  };
  // "> " and 100 letters on the first two rows of 80 columns, the cursor on column 22 of the
  // second; at 30 columns the first row takes three.
  const Case cases[] = {
      {"moved down by the rows the reflow added", 12, "\x1b[4;23R", OM_REFLOW_ALL_KEEPS_SCROLLBACK},
      {"kept on its row", 12, "\x1b[2;23R", OM_REFLOW_NOT_YET_SEEN},
      {"the height changed too: cannot tell", 11, "\x1b[4;23R", OM_REFLOW_NOT_YET_SEEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pty pty(80, 12);
    test_editor ed(4096, std::string(100, 'a').c_str(), -1, pty.slave);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    ASSERT_EQ(om_set_buffer(ed, std::string(100, 'b').c_str()), OM_OK);
    ASSERT_EQ(om_render_apply(ed, "> "), 0);
    pty.resize(30, c.rows_after);
    EXPECT_EQ(asked(om_terminal_question_due(ed)), who);
    answer(ed, std::string("\x1b[>2;0;0c") + c.cursor);
    const om_terminal_question then = om_terminal_question_then(ed, om_terminal_size_now(ed));
    ASSERT_NE(then.bytes, nullptr);
    const std::string saved = "\x1b[2;2R";  // where the second frame began, read on time
    om_terminal_note_trace(ed, reinterpret_cast<const unsigned char*>(saved.data()), saved.size());
    EXPECT_EQ(ed.editor->state->terminal.reflow, c.kind);
  }
}

// tmux's corner saves the cursor too: after a narrowing it is asked once the trace is read.
TEST(Terminal, TmuxsCornerFollowsTheSavedCursor) {
  test_pty pty(80, 24);
  test_editor ed(4096, "ab", -1, pty.slave);
  answer(ed, "\x1b[>84;0;0c\x1b[1;1R");  // tmux
  ASSERT_EQ(om_render_apply(ed, "> "), 0);
  ASSERT_EQ(om_set_buffer(ed, "abc"), OM_OK);
  ASSERT_EQ(om_render_apply(ed, "> "), 0);
  pty.resize(30, 24);
  EXPECT_EQ(asked(om_terminal_question_due(ed)), where);
  answer(ed, "\x1b[1;6R");
  const om_terminal_question then = om_terminal_question_then(ed, om_terminal_size_now(ed));
  EXPECT_EQ(asked(then),
            "\x1b"
            "8\x1b[6n\x1b[1;6H" +
                std::string(screen).substr(4));
  EXPECT_EQ(then.reports, 2);
  const std::string answers = "\x1b[1;2R\x1b[20;25R";
  const om_terminal_size size = om_terminal_note_trace(
      ed, reinterpret_cast<const unsigned char*>(answers.data()), answers.size());
  EXPECT_EQ(size.cols, 25);  // the corner said where tmux's screen ends
  EXPECT_EQ(size.rows, 20);
}

}  // namespace

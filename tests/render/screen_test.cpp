// What a real terminal shows after each frame: libvterm fed with every byte from the pty master.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "render/frame_support.h"
#include "render/layout.h"
#include "support/shown_layout.h"

namespace {

// An unbounded frame that began on the screen's first row: its rows from there, blank below.
void test_screen_check_unbounded(test_frame_term& t, const char* prompt = "> ") {
  test_shown_rows p = test_shown_window(t.ed, prompt, t.screen.rows);
  for (int r = 0; r < t.screen.rows; ++r) {
    std::string want = r < static_cast<int>(p.rows.size()) ? p.rows[r] : "";
    ASSERT_EQ(t.screen.row(r), want) << "row " << r << "\n" << t.screen.dump();
  }
  ASSERT_EQ(t.screen.cursor_row(), p.cursor_row) << t.screen.dump();
  ASSERT_EQ(t.screen.cursor_col(), p.cursor_col) << t.screen.dump();
}

TEST(Screen, LayoutExamplesAtWidthTen) {
  struct Case {
    const char* text;
    std::vector<std::string> rows;
    int cursor_row, cursor_col;
  };
  const Case cases[] = {
      {"", {">"}, 0, 2},
      {"abc", {"> abc"}, 0, 5},
      {"a\nb", {"> a", "  b"}, 1, 3},
      {"hello world", {"> hello", "  world"}, 1, 7},
      {"hello wo", {"> hello wo", ""}, 1, 2},
      {"abcdefghijkl", {"> abcdefgh", "  ijkl"}, 1, 6},
      {"abcdefghijklmnopqrst", {"> abcdefgh", "  ijklmnop", "  qrst"}, 2, 6},
      {"a\tb", {"> a     b"}, 0, 9},
      // Five wide clusters make one word wider than a row's room: it fills the first row.
      {"\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2",
       {"> \xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97", "  \xe6\xbc\xa2"},
       1,
       4},
      {"e\xcc\x81x", {"> e\xcc\x81x"}, 0, 4},  // a combining mark
      {"a\n  b", {"> a", "    b"}, 1, 5},      // leading spaces of a continuation row are drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test_frame_term t(10, 24);
    t.set(c.text);
    t.frame();
    for (int r = 0; r < 24; ++r) {
      std::string want = r < static_cast<int>(c.rows.size()) ? c.rows[r] : "";
      EXPECT_EQ(t.screen.row(r), want) << t.screen.dump();
    }
    EXPECT_EQ(t.screen.cursor_row(), c.cursor_row) << t.screen.dump();
    EXPECT_EQ(t.screen.cursor_col(), c.cursor_col) << t.screen.dump();
  }
}

// Typing a text one cluster at a time, then deleting it from the end and moving through it:
// after every frame the terminal shows exactly the layout, whatever rows were skipped.
void test_screen_type_and_erase(test_frame_term& t, const std::string& text,
                                const char* prompt = "> ") {
  std::vector<size_t> cuts;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE("typed " + std::to_string(cut));
    t.set(text.substr(0, cut).c_str());
    t.frame(prompt);
    test_screen_check_unbounded(t, prompt);
  }
  for (size_t k = cuts.size(); k-- > 0;) {
    SCOPED_TRACE("cursor at " + std::to_string(cuts[k]));
    ASSERT_EQ(om_set_cursor(t.ed, cuts[k]), OM_OK);
    t.frame(prompt);
    test_screen_check_unbounded(t, prompt);
  }
  for (size_t k = cuts.size(); k-- > 0;) {
    SCOPED_TRACE("left " + std::to_string(cuts[k]));
    t.set(text.substr(0, cuts[k]).c_str());
    t.frame(prompt);
    test_screen_check_unbounded(t, prompt);
  }
}

TEST(Screen, FrameGrowsAndShrinks) {
  test_frame_term t(10, 24);
  test_screen_type_and_erase(
      t, "hello world\tfoo \xe6\xbc\xa2\xe5\xad\x97 e\xcc\x81\n  bar bazquuxcorge z");
}

TEST(Screen, NarrowAndOddWidths) {
  {
    test_frame_term t(80, 24);
    ASSERT_EQ(om_set_screen_width(t.ed, 1), OM_OK);  // one column: every cluster its own row
    test_screen_type_and_erase(t,
                               "\xe6\xbc\xa2"
                               "ab c",
                               "");
  }
  {
    test_frame_term t(80, 24);
    ASSERT_EQ(om_set_screen_width(t.ed, 10), OM_OK);
    test_screen_type_and_erase(t, "ab cd", "prompt>>>>>");  // wider than the layout width
  }
  {
    test_frame_term t(80, 24);
    t.pty.resize(0, 0);  // a terminal that reports no size: 80 columns and 24 rows
    test_screen_type_and_erase(t, "a b");
  }
}

// A prompt wider than the terminal wraps there: the frame is drawn where the layout puts it,
// at the prompt's escapes, wide clusters and tabs near the edge, as the line grows and shrinks.
// (Rows of one column's room hold no wide cluster and end at a newline in the column past the
// edge, which no terminal shows, so the line has neither.)
TEST(Screen, PromptsWiderThanTheTerminal) {
  const char* prompts[] = {
      "0123456789ab> ",
      "01234567890123456789",
      "012345678\u4e00> ",
      "abcdefgh\tx> ",
      "\x1b[1;31m0123456789ab\x1b[0m\x1b]0;t\x07> ",
  };
  for (const char* prompt : prompts) {
    SCOPED_TRACE(test_escaped(prompt));
    test_frame_term t(10, 24);
    test_screen_type_and_erase(t, "ab cdefgh\tj k", prompt);
  }
}

// The prompt's renditions hold on a row redrawn alone, the prompt's second row here.
TEST(Screen, WidePromptKeepsItsColoursOnARowRedrawnAlone) {
  test_frame_term t(10, 24);
  const char* prompt = "\x1b[1m0123456789ab\x1b[0m> ";
  t.set("");
  t.frame(prompt);
  t.set("x");
  const std::string bytes = t.frame(prompt);
  ASSERT_EQ(t.screen.row(1), "ab> x") << t.screen.dump();
  EXPECT_EQ(bytes.find("0123"), std::string::npos);  // only the changed row was sent
  for (int col = 0; col < 5; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(t.screen.screen, VTermPos{1, col}, &cell);
    EXPECT_EQ(cell.attrs.bold != 0, col < 2) << "column " << col;
  }
}

// A tab in the prompt is drawn as spaces: a raw one would move over the longer search prompt
// without erasing it, and the row would read "ar-searc> hi".
TEST(Screen, PromptTabErasesWhatItCovers) {
  test_frame_term t(40, 6);
  t.set("hi");
  t.frame("(r-search)`': ");
  ASSERT_EQ(t.screen.row(0), "(r-search)`': hi");
  t.frame("a\t> ");
  EXPECT_EQ(t.screen.row(0), "a       > hi") << t.screen.dump();
  EXPECT_EQ(t.screen.cursor_col(), 12);
}

TEST(Screen, LineTallerThanTheTerminal) {
  // 60 rows of layout on 24 terminal rows: the rows around the cursor are shown, the cursor's
  // row last unless it is among the first rows, and moving never draws a frame over itself.
  test_frame_term t(10, 24);
  std::string text;
  for (int i = 0; text.size() < 470; ++i) text += "word" + std::to_string(i % 10) + " ";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    ASSERT_EQ(om_set_buffer(t.ed, text.substr(0, cut).c_str()), OM_OK);
    t.frame();
    test_screen_check_unbounded(t);
    ASSERT_LE(t.st()->store.count, 24);
  }
  om_render_layout l{};
  ASSERT_EQ(om_layout_build(t.ed, "> ", &l), 0);
  EXPECT_GE(l.count, 60);
  om_layout_free(&l);
  for (size_t pos = text.size() + 1; pos-- > 0;) {  // to the start, one byte at a time
    SCOPED_TRACE(pos);
    ASSERT_EQ(om_set_cursor(t.ed, pos), OM_OK);
    t.frame();
    test_screen_check_unbounded(t);
  }
  for (size_t pos = 0; pos <= text.size(); pos += 37) {  // and back in jumps
    SCOPED_TRACE(pos);
    ASSERT_EQ(om_set_cursor(t.ed, pos), OM_OK);
    t.frame();
    test_screen_check_unbounded(t);
  }
  // The store holds the shown rows only, so clearing and finishing act on what is on screen.
  EXPECT_EQ(om_render_clear_active(t.ed), 0);
  t.feed();
  for (int r = 0; r < 24; ++r) EXPECT_EQ(t.screen.row(r), "") << t.screen.dump();
  EXPECT_EQ(t.screen.cursor_row(), 0);
  ASSERT_EQ(om_set_cursor(t.ed, text.size()), OM_OK);
  t.frame();
  test_screen_check_unbounded(t);
  EXPECT_EQ(om_render_finish(t.ed), 0);
  t.feed();
  EXPECT_EQ(t.screen.cursor_row(), 23);  // below the frame, which scrolled up by one
  EXPECT_EQ(t.screen.cursor_col(), 0);
}

TEST(Screen, WindowOnTerminalsOfOneToThreeRows) {
  // The window's rows stand where a taller terminal would show them: from the screen's top row.
  for (int height : {1, 2, 3}) {
    SCOPED_TRACE(height);
    test_frame_term t(10, height);
    const std::string text = "one two three four five six";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      ASSERT_EQ(om_set_buffer(t.ed, text.substr(0, cut).c_str()), OM_OK);
      t.frame();
      test_screen_check_unbounded(t);
    }
    for (size_t pos = text.size() + 1; pos-- > 0;) {
      SCOPED_TRACE(pos);
      ASSERT_EQ(om_set_cursor(t.ed, pos), OM_OK);
      t.frame();
      test_screen_check_unbounded(t);
    }
  }
}

TEST(Screen, RowThatFillsTheWidthKeepsItsLastCharacter) {
  // The cursor waits on the last column after a full row; an erase there takes that cell. A
  // stored row wider than the terminal, as one drawn before the terminal narrowed, asks for one.
  test_frame_term t(10, 6);
  t.set("abcdefg YZ");
  t.frame();
  t.st()->store.rows[0].width = 11;
  t.set("abcdefgh YZ");  // row 0 '> abcdefgh' now fills the width
  t.frame();
  test_screen_check_unbounded(t);
}

// A bounded frame: the box's rows from its top, the frame at the bottom, and the screen
// outside the box as the host left it.
void screen_check_box(test_frame_term& t, int left, int top, int width, int height,
                      const char* prompt = "> ") {
  test_shown_rows p = test_shown_window(t.ed, prompt, height);
  int vis = static_cast<int>(p.rows.size());
  for (int r = 0; r < top; ++r) {
    ASSERT_EQ(t.screen.row(r), "host " + std::to_string(r)) << t.screen.dump();
  }
  for (int r = top; r < top + height; ++r) {
    int j = r - (top + height - vis);
    std::string want = j >= 0 ? std::string(static_cast<size_t>(left), ' ') + p.rows[j] : "";
    ASSERT_EQ(t.screen.row(r), test_rtrim(want)) << "row " << r << "\n" << t.screen.dump();
  }
  (void)width;
  ASSERT_EQ(t.screen.cursor_row(), top + height - vis + p.cursor_row) << t.screen.dump();
  ASSERT_EQ(t.screen.cursor_col(), left + p.cursor_col) << t.screen.dump();
}

TEST(Screen, BoundedBoxGrowsShrinksAndScrolls) {
  test_frame_term t(40, 24);
  for (int r = 0; r < 14; ++r) {
    std::string host = "\x1b[" + std::to_string(r + 1) + ";1Hhost " + std::to_string(r);
    ASSERT_EQ(om_write_all(t.pty.slave, host.data(), host.size()), 0);
  }
  t.feed();
  const int left = 4, top = 14, width = 12, height = 6;
  ASSERT_EQ(om_set_bounds(t.ed, left, top, width, height), OM_OK);
  // Rows 14 to 19 belong to the box.
  std::string text = "one two three four five six seven eight nine ten";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    t.set(text.substr(0, cut).c_str());
    t.frame();
    test_shown_rows p = test_shown_window(t.ed, "> ", height);
    int vis = static_cast<int>(p.rows.size());
    for (int j = 0; j < vis; ++j) {
      std::string shown = t.screen.row(top + height - vis + j);
      ASSERT_EQ(test_rtrim(shown.substr(0, left + width < static_cast<int>(shown.size())
                                               ? static_cast<size_t>(left + width)
                                               : shown.size())),
                test_rtrim(std::string(static_cast<size_t>(left), ' ') + p.rows[j]))
          << t.screen.dump();
    }
    for (int r = 0; r < top; ++r) {  // the rows above the box never move
      ASSERT_EQ(t.screen.row(r), "host " + std::to_string(r)) << t.screen.dump();
    }
    ASSERT_EQ(t.screen.cursor_row(), top + height - vis + p.cursor_row) << t.screen.dump();
    ASSERT_EQ(t.screen.cursor_col(), left + p.cursor_col) << t.screen.dump();
  }
  for (size_t cut = text.size(); cut-- > 0;) {
    t.set(text.substr(0, cut).c_str());
    t.frame();
    screen_check_box(t, left, top, width, height);
  }
}

// In a box narrower than the terminal the prompt wraps at the box's edge, not the terminal's.
TEST(Screen, WidePromptInABox) {
  test_frame_term t(40, 24);
  for (int r = 0; r < 14; ++r) {
    std::string host = "\x1b[" + std::to_string(r + 1) + ";1Hhost " + std::to_string(r);
    ASSERT_EQ(om_write_all(t.pty.slave, host.data(), host.size()), 0);
  }
  t.feed();
  ASSERT_EQ(om_set_bounds(t.ed, 4, 14, 12, 6), OM_OK);
  const char* prompt = "\x1b[7m0123456789ab\u4e00\x1b[0m\t> ";
  const std::string text = "one two three";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    t.set(text.substr(0, cut).c_str());
    t.frame(prompt);
    screen_check_box(t, 4, 14, 12, 6, prompt);
    if (cut == 0) {
      ASSERT_EQ(t.screen.row(18), "    0123456789ab") << t.screen.dump();
      ASSERT_EQ(t.screen.row(19), "    \u4e00      >") << t.screen.dump();
    }
  }
}

TEST(Screen, BoxAtTheTerminalEdges) {
  {
    test_frame_term t(40, 24);
    ASSERT_EQ(om_set_bounds(t.ed, 40, 30, 0, 0), OM_OK);  // past both edges: one column, one row
    t.set("ab");
    t.frame();
    t.set("a");
    t.frame();
    EXPECT_EQ(t.st()->store.count, 1);
    EXPECT_EQ(t.screen.cursor_row(), 23) << t.screen.dump();
  }
  {
    test_frame_term t(40, 24);
    ASSERT_EQ(om_set_bounds(t.ed, 30, 20, 10, 4), OM_OK);  // flush with the right edge
    t.set("abcdefgh ij");
    t.frame();
    EXPECT_EQ(t.screen.row(22), std::string(30, ' ') + "> abcdefgh") << t.screen.dump();
    EXPECT_EQ(t.screen.row(23), std::string(30, ' ') + "  ij") << t.screen.dump();
    EXPECT_EQ(t.screen.row(21), "") << t.screen.dump();
    EXPECT_EQ(t.screen.cursor_row(), 23);
    EXPECT_EQ(t.screen.cursor_col(), 34);
  }
}

}  // namespace

namespace {

// Whatever a paste or a history file put into the line, the terminal only ever shows it: the
// title, the screen outside the frame and the cursor stay as the frame alone leaves them.
TEST(Screen, ControlCharactersInTheLineDoNotActOnTheTerminal) {
  const char* hostile[] = {
      "\x1b]0;evil\x07"
      "after",  // sets the title
      "keep\x1b[2J\x1b[H"
      "x",             // clears the screen and homes the cursor
      "a\rb\x1b[5Ac",  // carriage return, cursor up
      "z\xc2\x9b"
      "2J\xc2\x9d"
      "0;t\x07",               // the same through C1 controls
      "j\xe2\x80\x8d\x1b[2J",  // an ESC glued to a joiner's cluster
  };
  for (const char* line : hostile) {
    SCOPED_TRACE(test_escaped(line));
    test_frame_term t(40, 6);
    t.screen.feed("\x1b[1;1Hheader");  // the host's text, two rows above the prompt
    t.screen.feed("\x1b[3;1H");
    t.set(line);
    t.frame("> ");
    EXPECT_EQ(t.screen.title, "") << t.screen.dump();
    EXPECT_EQ(t.screen.row(0), "header") << t.screen.dump();
    EXPECT_EQ(t.screen.cursor_row(), 2) << t.screen.dump();
    EXPECT_EQ(t.screen.bells, 0);
    // The drawn row holds printable forms only; its width is where the cursor stands.
    std::string shown = t.screen.row(2);
    EXPECT_EQ(shown.rfind("> ", 0), 0u) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(t.screen.cursor_col(), static_cast<int>(t.st()->store.rows[0].width))
        << t.screen.dump();
  }
}

}  // namespace

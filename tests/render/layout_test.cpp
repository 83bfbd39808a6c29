/*
 * Checks what om_layout_build makes of a prompt, a line and a box width: the text of the rows, the
 * byte range of the line each row covers, the column widths and where the cursor lands. A test
 * puts width, line and cursor into a test_width_editor, passes it with a prompt to the builder,
 * and reads the result from a test_layout_scope. The tables hold rows worked out by hand.
 * Generated lines are instead compared with test_reference_layout_build, and one test feeds the
 * rows to a test_screen to see them as a terminal would.
 */
#include "render/layout.h"

#include <gtest/gtest.h>
#include <ombrel/vorododur.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/layout_support.h"
#include "support/editor.h"
#include "support/reference_layout.h"
#include "support/screen.h"
#include "text/text.h"

namespace {

// An expected row. start and end are byte offsets into the line, end exclusive, while start_col
// and width count columns. The prompt or indent counts in text, start_col and width but not in the
// offsets: "> abc" is 0, 3, 2, 5. A space dropped at a wrap, or a newline, lies between one row's
// end and the next row's start.
struct test_want_row {
  std::string text;
  size_t start;
  size_t end;
  int start_col;
  int width;
};

// An editor whose output is no terminal, so the width is the fixed one.
struct test_width_editor : test_editor {
  test_width_editor(int width, const std::string& text, size_t cursor) : test_editor(1 << 16) {
    EXPECT_EQ(om_set_screen_width(editor, width), OM_OK);
    EXPECT_EQ(
        om_buf_insert(&editor->state->line, &editor->state->last, 0, text.data(), text.size()),
        OM_OK);  // NUL bytes too
    // The cursor is written straight into the state, so the offset reaches the layout as given,
    // even one inside a cluster. test_at_end stands for the byte length, which saves the tables
    // from counting it.
    editor->state->line.cursor = cursor == test_at_end ? text.size() : cursor;
  }
};

void expect_rows(const om_render_layout& layout, const std::vector<test_want_row>& rows) {
  // The count check is fatal because the loop indexes both lists by r. It leaves just this helper,
  // so the caller still goes on to its cursor checks.
  ASSERT_EQ(layout.count, static_cast<int>(rows.size()));
  for (int r = 0; r < layout.count; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const om_render_row& got = layout.rows[r];
    // A row to which nothing was appended has a null text, and a std::string may not be built from
    // a null pointer, so it is compared as empty.
    std::string text = got.text ? std::string(got.text, got.text_len) : std::string();
    EXPECT_EQ(text, rows[r].text);
    EXPECT_EQ(got.start, rows[r].start);
    EXPECT_EQ(got.end, rows[r].end);
    EXPECT_EQ(got.start_col, rows[r].start_col);
    EXPECT_EQ(got.width, rows[r].width);
  }
}

TEST(Layout, RowsAtWidthTen) {
  struct Case {
    const char* name;
    const char* prompt;
    std::string buffer;
    size_t cursor;
    std::vector<test_want_row> rows;
    int cursor_row;
    int cursor_col;
  };
  // With "> " at width ten a row has eight columns for the line. "hello wo" fills them, so the
  // cursor gets a row holding just the indent. In "abcdefg\tb" the tab starts at column 9: one
  // space fills the row, whose end stays 7, and the tab's byte counts for the next row, where it
  // runs from the indent to column 8. A prompt of ten columns gives an indent of nine, which
  // leaves one column per row for text.
  const Case cases[] = {
      {"empty", "> ", "", test_at_end, {{"> ", 0, 0, 2, 2}}, 0, 2},
      {"one word", "> ", "abc", test_at_end, {{"> abc", 0, 3, 2, 5}}, 0, 5},
      {"newline", "> ", "a\nb", 1, {{"> a", 0, 1, 2, 3}, {"  b", 2, 3, 2, 3}}, 0, 3},
      {"word wrap, cursor at the end",
       "> ",
       "hello world",
       test_at_end,
       {{"> hello", 0, 5, 2, 7}, {"  world", 6, 11, 2, 7}},
       1,
       7},
      {"cursor on the dropped space",
       "> ",
       "hello world",
       5,
       {{"> hello", 0, 5, 2, 7}, {"  world", 6, 11, 2, 7}},
       1,
       2},
      {"cursor after the dropped space",
       "> ",
       "hello world",
       6,
       {{"> hello", 0, 5, 2, 7}, {"  world", 6, 11, 2, 7}},
       1,
       2},
      {"word ends in the last column",
       "> ",
       "hello wo",
       test_at_end,
       {{"> hello wo", 0, 8, 2, 10}, {"  ", 8, 8, 2, 2}},
       1,
       2},
      {"a word wider than the room fills the first row",
       "> ",
       "abcdefghijkl",
       test_at_end,
       {{"> abcdefgh", 0, 8, 2, 10}, {"  ijkl", 8, 12, 2, 6}},
       1,
       6},
      {"a word over three rows fills each",
       "> ",
       "abcdefghijklmnopqrst",
       0,
       {{"> abcdefgh", 0, 8, 2, 10}, {"  ijklmnop", 8, 16, 2, 10}, {"  qrst", 16, 20, 2, 6}},
       0,
       2},
      {"a word wider than the room begins where it is",
       "> ",
       "ab cdefghijklm",
       test_at_end,
       {{"> ab cdefg", 0, 8, 2, 10}, {"  hijklm", 8, 14, 2, 8}},
       1,
       8},
      {"a word as wide as the room moves whole",
       "> ",
       "ab cdefghij",
       test_at_end,
       {{"> ab", 0, 2, 2, 4}, {"  cdefghij", 3, 11, 2, 10}, {"  ", 11, 11, 2, 2}},
       2,
       2},
      {"tab to the next stop", "> ", "a\tb", 2, {{"> a     b", 0, 3, 2, 9}}, 0, 8},
      {"a tab continues after the indent",
       "> ",
       "abcdefg\tb",
       test_at_end,
       {{"> abcdefg ", 0, 7, 2, 10}, {"        b", 7, 9, 2, 9}},
       1,
       9},
      {"a wide cluster at the last column leaves it empty",
       "> ",
       "abcdef \u4e00abcdefgh",
       test_at_end,
       {{"> abcdef ", 0, 7, 2, 9}, {"  \u4e00abcdef", 7, 16, 2, 10}, {"  gh", 16, 18, 2, 4}},
       2,
       4},
      {"leading spaces after a newline",
       "> ",
       "a\n  b",
       test_at_end,
       {{"> a", 0, 1, 2, 3}, {"    b", 2, 5, 2, 5}},
       1,
       5},
      {"prompt as wide as the box",
       "0123456789",
       "ab",
       test_at_end,
       {{"0123456789", 0, 0, 10, 10},
        {"         a", 0, 1, 9, 10},
        {"         b", 1, 2, 9, 10},
        {"         ", 2, 2, 9, 9}},
       3,
       9},
      {"null prompt", nullptr, "ab", 1, {{"ab", 0, 2, 0, 2}}, 0, 1},
      {"wide clusters move with their word",
       "> ",
       "ab \u4e00\u4e8c\u4e09\u56db",
       6,
       {{"> ab", 0, 2, 2, 4}, {"  \u4e00\u4e8c\u4e09\u56db", 3, 15, 2, 10}},
       1,
       4},
      {"wide clusters of a word wider than the room fill the row",
       "> ",
       "\u4e00\u4e8c\u4e09\u56db\u4e94",
       3,
       {{"> \u4e00\u4e8c\u4e09\u56db", 0, 12, 2, 10}, {"  \u4e94", 12, 15, 2, 4}},
       0,
       4},
      {"a combining mark stays with its base",
       "> ",
       "abcdefgh\u0301i",
       test_at_end,
       {{"> abcdefgh\u0301", 0, 10, 2, 10}, {"  i", 10, 11, 2, 3}},
       1,
       3},
      {"an escape is drawn inert and measured as drawn",
       "> ",
       "abcdefg\x1b",
       test_at_end,
       {{"> abcdefg", 0, 7, 2, 9}, {"  ^[", 7, 8, 2, 4}},
       1,
       4},
      {"carriage return, DEL, C1 and NUL",
       nullptr,
       std::string("\r\x7f\xc2\x9b\0", 5),
       4,
       {{"^M^?<9B>^@", 0, 5, 0, 10}},
       0,
       8},
      {"a joiner takes a newline along, drawn as ^J",
       "> ",
       "a\u200d\nb",
       test_at_end,
       {{"> a\u200d^Jb", 0, 6, 2, 6}},
       0,
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_width_editor ed(10, c.buffer, c.cursor);
    test_layout_scope s;
    // An ASSERT in the test body ends the whole test, so a failed build also skips the cases after
    // it; the EXPECT checks below let them run.
    ASSERT_EQ(om_layout_build(ed, c.prompt, &s.layout), 0);
    expect_rows(s.layout, c.rows);
    EXPECT_EQ(s.layout.cursor_row, c.cursor_row);
    EXPECT_EQ(s.layout.cursor_col, c.cursor_col);
  }
}

// A word that fits on no row begins where it stands and is broken at the row's width, each row
// full; one that fits on a fresh row moves there whole. The rows are given as bytes of the line.
TEST(Layout, LongWordsFillTheirRows) {
  // Repeats a string rather than a char, since a wide cluster or a letter with its mark takes
  // several bytes.
  auto repeat = [](const char* piece, int times) {
    std::string s;
    for (int k = 0; k < times; ++k) s += piece;
    return s;
  };
  struct Case {
    const char* name;
    std::string line;
    // The value of end - start for each row. The sum falls short of the line by the bytes dropped
    // at breaks: "ab\n" and 100 letters give 2 + 77 + 23 = 102 of 103 bytes.
    std::vector<size_t> row_bytes;
  };
  // Width 80 less the three columns of "c> " leaves 77. After "a\t" the text stands at column 8,
  // so 72 letters follow and the row holds 2 + 72 = 74 bytes. Of the two-column clusters 38 fit,
  // with one column left empty, at three bytes each. An e with its mark is also three bytes but
  // one column, so 77 of them fit.
  const Case cases[] = {
      {"100 letters", std::string(100, 'x'), {77, 23}},
      {"200 letters", std::string(200, 'x'), {77, 77, 46}},
      {"one letter more than the room", std::string(78, 'x'), {77, 1}},
      {"the room exactly, then the row for the cursor", std::string(77, 'x'), {77, 0}},
      {"after a short word, on its row", "ab " + std::string(100, 'x'), {77, 26}},
      {"the room exactly after a short word moves whole", "ab " + std::string(77, 'x'), {2, 77, 0}},
      {"after a tab", "a\t" + std::string(100, 'x'), {74, 28}},
      {"wide clusters", repeat("\u4e00", 50), {38 * 3, 12 * 3}},
      {"a word with marks", repeat("e\u0301", 90), {77 * 3, 13 * 3}},
      {"after a newline", "ab\n" + std::string(100, 'x'), {2, 77, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_width_editor ed(80, c.line, test_at_end);
    test_layout_scope s;
    ASSERT_EQ(om_layout_build(ed, "c> ", &s.layout), 0);
    std::vector<size_t> got;
    for (int r = 0; r < s.layout.count; ++r)
      got.push_back(s.layout.rows[r].end - s.layout.rows[r].start);
    EXPECT_EQ(got, c.row_bytes);
  }
}

// A prompt wider than the box wraps as a terminal wraps it, by its clusters: the line goes on
// after the prompt's last row, and the indent follows that row's width.
TEST(Layout, PromptsWiderThanTheBox) {
  struct Case {
    const char* name;
    int width;
    const char* prompt;
    std::string buffer;
    size_t cursor;
    std::vector<test_want_row> rows;
    // The prompt's last row, where the line begins. It stays that row even when the prompt fills
    // it and the line's first byte has to go one row further down. Rows before it have start and
    // end 0.
    int line_row;
    int cursor_row;
    int cursor_col;
  };
  // "0123456789ab> " at width ten puts ten clusters on row 0 and ends at column 4 of row 1, so the
  // indent is 4 and six columns remain for the line. In "abcdefgh\tx> " the tab runs from column 8
  // towards 16: two spaces end the first row and six open the next. Renditions still in force are
  // sent again at the start of the next row, so that a row redrawn alone keeps its colours.
  const Case cases[] = {
      {"the line goes on after the last row, under it after a newline",
       10,
       "0123456789ab> ",
       "xy\nz",
       test_at_end,
       {{"0123456789", 0, 0, 10, 10}, {"ab> xy", 0, 2, 4, 6}, {"    z", 3, 4, 4, 5}},
       1,
       2,
       5},
      {"the cursor at the start is after the prompt's last row",
       10,
       "0123456789ab> ",
       "xy",
       0,
       {{"0123456789", 0, 0, 10, 10}, {"ab> xy", 0, 2, 4, 6}},
       1,
       1,
       4},
      {"words wrap by the last row's room",
       10,
       "0123456789ab> ",
       "hello world",
       test_at_end,
       {{"0123456789", 0, 0, 10, 10}, {"ab> hello", 0, 5, 4, 9}, {"    world", 6, 11, 4, 9}},
       1,
       2,
       9},
      {"two rows exactly: the line wraps with the indent of a full row",
       10,
       "01234567890123456789",
       "ab",
       test_at_end,
       {{"0123456789", 0, 0, 10, 10},
        {"0123456789", 0, 0, 10, 10},
        {"         a", 0, 1, 9, 10},
        {"         b", 1, 2, 9, 10},
        {"         ", 2, 2, 9, 9}},
       1,
       4,
       9},
      {"renditions begin every row again",
       10,
       "\x1b[1;31m0123456789ab\x1b[0m> ",
       "x",
       test_at_end,
       {{"\x1b[1;31m0123456789", 0, 0, 10, 10}, {"\x1b[1;31mab\x1b[0m> x", 0, 1, 4, 5}},
       1,
       1,
       5},
      {"an escape at the edge stays on the full row; after a reset nothing is repeated",
       10,
       "\x1b[7m0123456789\x1b[m\x1b]0;t\x07"
       "ab> ",
       "",
       test_at_end,
       {{"\x1b[7m0123456789\x1b[m\x1b]0;t\x07", 0, 0, 10, 10}, {"ab> ", 0, 0, 4, 4}},
       1,
       1,
       4},
      {"a wide cluster that meets the last column begins the next row",
       10,
       "012345678\u4e00> ",
       "x",
       test_at_end,
       {{"012345678", 0, 0, 9, 9}, {"\u4e00> x", 0, 1, 4, 5}},
       1,
       1,
       5},
      {"a combining mark stays with its base at the edge",
       10,
       "012345678e\u0301> ",
       "",
       test_at_end,
       {{"012345678e\u0301", 0, 0, 10, 10}, {"> ", 0, 0, 2, 2}},
       1,
       1,
       2},
      {"a tab that fits is spaces to its stop",
       10,
       "a\t> ",
       "hi",
       test_at_end,
       {{"a       > ", 0, 0, 10, 10},
        {"         h", 0, 1, 9, 10},
        {"         i", 1, 2, 9, 10},
        {"         ", 2, 2, 9, 9}},
       0,
       3,
       9},
      {"a tab at the edge goes on at the next row's start",
       10,
       "abcdefgh\tx> ",
       "y",
       test_at_end,
       {{"abcdefgh  ", 0, 0, 10, 10}, {"      x> y", 0, 1, 9, 10}, {"         ", 1, 1, 9, 9}},
       1,
       2,
       9},
      {"a tab met at the edge counts its stop from the next row",
       8,
       "abcdefgh\t>",
       "",
       test_at_end,
       {{"abcdefgh", 0, 0, 8, 8}, {"        ", 0, 0, 8, 8}, {">", 0, 0, 1, 1}},
       2,
       2,
       1},
      {"a wide cluster on a one-column box takes a row of its own",
       1,
       "\u4e00a",
       "b",
       test_at_end,
       {{"\u4e00", 0, 0, 2, 2}, {"a", 0, 0, 1, 1}, {"b", 0, 1, 0, 1}, {"", 1, 1, 0, 0}},
       1,
       3,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_width_editor ed(c.width, c.buffer, c.cursor);
    test_layout_scope s;
    ASSERT_EQ(om_layout_build(ed, c.prompt, &s.layout), 0);
    expect_rows(s.layout, c.rows);
    EXPECT_EQ(s.layout.line_row, c.line_row);
    EXPECT_EQ(s.layout.cursor_row, c.cursor_row);
    EXPECT_EQ(s.layout.cursor_col, c.cursor_col);
    // om_prompt_end gives the column after the prompt on its last row: 4 for "0123456789ab> " at
    // width ten, and 10, not 0, for a prompt of exactly twenty columns.
    EXPECT_EQ(om_prompt_end(c.prompt, c.width), c.rows[c.line_row].start_col);
    // Comparing with the reference builder here also ties that builder to the rows written by
    // hand, which the generated tests below rely on.
    test_layout_scope want;
    ASSERT_EQ(test_reference_layout_build(ed, c.prompt, &want.layout), 0);
    EXPECT_SAME_LAYOUT(s.layout, want.layout);
  }
}

// Two columns never fit a box of one, so the cluster is placed on a row of its own and overflows
// it, with width 2. The empty prompt's row stays without bytes before it, and the cursor takes a
// third row.
TEST(Layout, WideClusterOnAOneColumnBox) {
  test_width_editor ed(1, "\u4e00", test_at_end);
  test_layout_scope s;
  ASSERT_EQ(om_layout_build(ed, "", &s.layout), 0);
  expect_rows(s.layout, {{"", 0, 0, 0, 0}, {"\u4e00", 0, 3, 0, 2}, {"", 3, 3, 0, 0}});
  EXPECT_EQ(s.layout.cursor_row, 2);
  EXPECT_EQ(s.layout.cursor_col, 0);
}

// What the terminal is sent for a cluster: no control code point ever goes out raw.
TEST(Layout, DrawnForms) {
  struct Case {
    std::string cluster;
    std::string drawn;
    int width;
  };
  // A control below 0x20, or 0x7f, is drawn as a caret and the byte with bit 0x40 flipped: 0x1b
  // gives [ and 0x7f gives ?. U+0080 to U+009F become their hex value in angle brackets, four
  // columns. U+00A0 has the same lead byte 0xc2 but passes unchanged, so the second byte decides.
  const Case cases[] = {
      {"a", "a", 1},
      {"\u4e00", "\u4e00", 2},
      {"e\u0301", "e\u0301", 1},
      {"\x1b", "^[", 2},
      {std::string("\0", 1), "^@", 2},
      {"\x1f", "^_", 2},
      {"\x7f", "^?", 2},
      {"\xc2\x80", "<80>", 4},
      {"\xc2\x9f", "<9F>", 4},
      {"\xc2\xa0", "\xc2\xa0", 1},      // no-break space is printable
      {"\x1b\u0301", "^[\u0301", 2},    // the mark joins the drawn bracket
      {"a\u200d\x1b", "a\u200d^[", 3},  // the joiner holds the caret, the bracket stands alone
      {"a\u200d\t", "a\u200d^I", 3},
      {"\u200d\u200d\xc2\x9b", "\u200d\u200d<9B>", 5},
  };
  // One zeroed scratch serves the whole table, so a case runs with whatever buffer an earlier one
  // left in it. The test itself frees that buffer after the loop.
  om_layout_scratch scratch{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawn);
    int cw = 0;
    ASSERT_EQ(om_cluster_len_width(c.cluster.data(), c.cluster.size(), 0, &cw), c.cluster.size());
    const char* bytes = nullptr;
    size_t drawn = 0;
    // No case expects -1, so a call that left the width unset would fail the check below.
    int width = -1;
    ASSERT_EQ(om_layout_cluster_form(&scratch, c.cluster.data(), c.cluster.size(), cw, &bytes,
                                     &drawn, &width),
              0);
    EXPECT_EQ(std::string(bytes, drawn), c.drawn);
    EXPECT_EQ(width, c.width);
  }
  free(scratch.bytes);
}

// The line itself keeps its bytes; only the rows show the inert form.
TEST(Layout, BufferKeepsItsControlBytes) {
  const std::string line = "a\x1b[2Jb\u200d\r";
  test_width_editor ed(80, line, test_at_end);
  test_layout_scope s;
  ASSERT_EQ(om_layout_build(ed, "> ", &s.layout), 0);
  EXPECT_EQ(std::string(ed->line.buf, ed->line.len), line);
  ASSERT_EQ(s.layout.count, 1);
  EXPECT_STREQ(s.layout.rows[0].text, "> a^[[2Jb\u200d^M");
  // Two columns of prompt, then a, ^[, [2J, b and ^M: 1 + 2 + 3 + 1 + 2 = 9. The joiner adds none.
  EXPECT_EQ(s.layout.cursor_col, 2 + 9);
}

// A terminal shows the rows as laid out: the controls of the line as visible text, the escapes of
// the prompt as nothing, and every row exactly as wide as the layout says.
TEST(Layout, TerminalShowsRowsAtTheirWidths) {
  struct Case {
    const char* prompt;
    std::string line;
    std::vector<std::string> shown;
  };
  // Ten ESC bytes show where drawn forms break: after the prompt 18 of the 20 columns remain,
  // which hold nine two-column forms, and the tenth goes to the next row. The C1 case is given its
  // length, seven bytes, because it contains a NUL; its literal is split so that the digits after
  // \x9b are not read as part of the hex escape.
  const Case cases[] = {
      {"\x1b[1;32m> \x1b[0m", "a\x1b[2Jb", {"> a^[[2Jb"}},
      {"\x1b]0;title\x07$ ", "x\ry\x07z\x7f", {"$ x^My^Gz^?"}},
      {"> ",
       std::string("\xc2\x9b"
                   "31m\0!",
                   7),
       {"> <9B>31m^@!"}},
      {"> ", "\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b", {"> ^[^[^[^[^[^[^[^[^[", "  ^["}},
      {"\x1b[7m\u4e00\x1b[m ", "\x1b\u0301x", {"\u4e00 ^[\u0301x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown[0]);
    test_width_editor ed(20, c.line, test_at_end);
    test_layout_scope s;
    ASSERT_EQ(om_layout_build(ed, c.prompt, &s.layout), 0);
    // The screen is as wide as the layout's box, so a row wider than the layout says would wrap
    // here and show up in the wrong place.
    test_screen screen(20, 6);
    ASSERT_GE(s.layout.count, static_cast<int>(c.shown.size()));
    for (int r = 0; r < static_cast<int>(c.shown.size()); ++r) {
      const om_render_row& row = s.layout.rows[r];
      // Row texts carry no line break, so the test moves down itself. After a full row the
      // carriage return cancels the pending wrap, and no blank row comes between.
      if (r > 0) screen.feed("\r\n");
      screen.feed(std::string_view(row.text, row.text_len));
      EXPECT_EQ(screen.row(r), c.shown[r]) << screen.dump();
      if (row.width < 20) {  // a full row leaves the cursor in the pending-wrap column
        EXPECT_EQ(screen.cursor_col(), row.width) << screen.dump();
      }
    }
  }
}

// Escape sequences in the prompt take no columns and reach row 0 unchanged.
TEST(Layout, PromptEscapesTakeNoColumns) {
  const char* coloured[] = {
      "\x1b[1;32m> \x1b[0m",  // SGR around the prompt
      "\x1b]0;title\x07> ",   // OSC ended by BEL
      "\x1b]0;t\x1b\\> ",     // OSC ended by ESC backslash
      "\x1b(B> \x1b[?25h",    // a two-byte sequence, a private CSI
      "\x1b[38;5;208m>\x1b[m ",
  };
  const std::pair<const char*, size_t> buffers[] = {{"", 0},
                                                    {"hello world", 3},
                                                    {"hello world", 11},
                                                    {"abcdefghijklmnopqrst", 20},
                                                    {"a\tb\nc", 7}};
  for (const char* prompt : coloured) {
    for (const auto& [text, cursor] : buffers) {
      // Each of these prompts begins with ESC. Skipping that byte keeps the first sequence from
      // acting on a terminal that prints the trace.
      SCOPED_TRACE(std::string(prompt + 1) + " / " + text);
      test_width_editor plain_ed(10, text, cursor);
      test_width_editor coloured_ed(10, text, cursor);
      test_layout_scope plain, col;
      ASSERT_EQ(om_layout_build(plain_ed, "> ", &plain.layout), 0);
      ASSERT_EQ(om_layout_build(coloured_ed, prompt, &col.layout), 0);
      ASSERT_EQ(col.layout.count, plain.layout.count);
      EXPECT_EQ(col.layout.cursor_row, plain.layout.cursor_row);
      EXPECT_EQ(col.layout.cursor_col, plain.layout.cursor_col);
      for (int r = 0; r < col.layout.count; ++r) {
        const om_render_row& a = plain.layout.rows[r];
        const om_render_row& b = col.layout.rows[r];
        EXPECT_EQ(b.start, a.start);
        EXPECT_EQ(b.end, a.end);
        EXPECT_EQ(b.start_col, a.start_col);
        EXPECT_EQ(b.width, a.width);
        // Row 0 of the plain layout begins with the two bytes "> ". Putting the coloured prompt in
        // their place gives the expected text; the rows after it must match byte for byte, with no
        // escape repeated, as these prompts end on row 0.
        std::string want = r == 0 ? prompt + std::string(a.text + 2) : std::string(a.text);
        EXPECT_EQ(std::string(b.text, b.text_len), want);
      }
    }
  }
}

TEST(Layout, PromptWidths) {
  struct Case {
    const char* prompt;
    int width;
  };
  // A tab's width depends on where it starts: "ab\t" goes from 2 to 8, and "\t>" takes 8 + 1. No
  // box width is passed, so nothing wraps here, unlike om_prompt_end. In "\x1b[31\x01m> " the
  // sequence stops at the control byte, and m, > and the space count as three columns.
  const Case cases[] = {
      {"", 0},
      {"\t>", 9},
      {"ab\t", 8},
      {"\u4e00> ", 4},
      {"\x1b", 0},             // a lone ESC at the end
      {"\x1b[31", 0},          // an unfinished CSI runs to the end
      {"\x1b]0;no end> ", 0},  // so does an unfinished OSC
      {"\x1b[31\x01m> ", 3},   // a CSI broken by a control byte ends there
      {"a\u200d\x1b[0m", 1},   // a joiner does not swallow an escape
      {"\x1b[1m\t\x1b[0m>", 9},
      {"\x1b(B\x1b"
       "7>",
       1},               // a character set designation, then save cursor
      {"\x1b\x01>", 1},  // ESC before a control byte is a sequence of one byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(om_prompt_width(c.prompt), c.width);
  }
}

TEST(Layout, NullEditorFailsWithAnEmptyLayout) {
  // The layout starts out filled with junk, to show that a failed build resets it. The pointer
  // belongs to no allocation, so the builder must overwrite it without freeing or reading it.
  om_render_layout layout{reinterpret_cast<om_render_row*>(8), 3, 3, 1, 1};
  EXPECT_EQ(om_layout_build(nullptr, "> ", &layout), -1);
  EXPECT_EQ(layout.rows, nullptr);
  EXPECT_EQ(layout.count, 0);
  om_layout_free(&layout);  // safe on the zeroed layout
}

// Twenty rows, each after a newline: the row array doubles from 8, and a row holds its indent,
// or no text at all while nothing was appended to it.
TEST(Layout, IndentedRowsGrowTheArray) {
  for (const char* prompt : {"   ", ""}) {
    SCOPED_TRACE(prompt);
    // Nineteen newlines end nineteen rows and leave the cursor on a twentieth. That passes
    // capacities 8 and 16, hence the 32 below.
    test_width_editor ed(10, std::string(19, '\n'), test_at_end);
    test_layout_scope s;
    ASSERT_EQ(om_layout_build(ed, prompt, &s.layout), 0);
    EXPECT_EQ(s.layout.count, 20);
    EXPECT_EQ(s.layout.cap, 32);
    // Row 3 begins after three newlines, at byte 3. The newline found there ends the row without
    // belonging to it, so start and end are equal.
    const om_render_row& row = s.layout.rows[3];
    EXPECT_EQ(row.start, 3u);
    EXPECT_EQ(row.end, 3u);
    if (*prompt) {
      EXPECT_STREQ(row.text, "   ");
      EXPECT_EQ(row.width, 3);
      EXPECT_EQ(row.start_col, 3);
    } else {
      EXPECT_EQ(row.text, nullptr);  // no indent: nothing appended
      EXPECT_EQ(row.width, 0);
      EXPECT_EQ(row.start_col, 0);
    }
  }
}

}  // namespace

namespace {

// Buffers made of the pieces that steer the layout, sometimes with a NUL or a token longer than
// any row.
std::string test_generated_buffer(std::mt19937& rng, int most_pieces = 40) {
  std::uniform_int_distribution<int> count(0, most_pieces);
  // The distribution includes both of its bounds, so the upper one is the last index and not the
  // size.
  std::uniform_int_distribution<size_t> pick(0, std::size(test_layout_pieces) - 1);
  std::string out;
  for (int k = count(rng); k > 0; --k) out += test_layout_pieces[pick(rng)];
  if (rng() % 8 == 0) out.push_back('\0');
  if (rng() % 8 == 0) out += std::string(rng() % 300, 'q');  // a token longer than any row
  return out;
}

// The row texts that follow the prompt carry no control code point, whatever the line holds:
// prompt_tail bytes of the prompt begin the line's first row, after the prompt's other rows.
void expect_inert(const om_render_layout& layout, size_t prompt_tail) {
  // Rows before line_row hold nothing but prompt, whose escapes are meant to go out raw, so they
  // are left out.
  for (int r = layout.line_row; r < layout.count; ++r) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control below
    // 0x20; the cast prevents that.
    const auto* t = reinterpret_cast<const unsigned char*>(layout.rows[r].text);
    for (size_t k = r == layout.line_row ? prompt_tail : 0; k < layout.rows[r].text_len; ++k) {
      ASSERT_FALSE(t[k] < 0x20 || t[k] == 0x7f) << "row " << r << " byte " << k;
      // In UTF-8 the C1 controls are 0xc2 followed by 0x80 to 0x9f. The range stops there because
      // 0xc2 0xa0, the no-break space, may be drawn as it is.
      ASSERT_FALSE(t[k] == 0xc2 && t[k + 1] >= 0x80 && t[k + 1] <= 0x9f);
    }
  }
}

TEST(Layout, SameAsThePlainBuilder) {
  const char* prompts[] = {nullptr,
                           "",
                           "> ",
                           "\u4e00> ",
                           "\x1b[1;32m> \x1b[0m",
                           "\t$ ",
                           "a prompt that is wider than most boxes in this test: ",
                           "\x1b]0;t\x07\u4e00\u4e8c\u4e09 "};
  // A fixed seed makes a failing round repeatable. Each draw shifts the ones after it, so adding
  // or moving one changes the later rounds. The distributions may also give other values with
  // another standard library.
  std::mt19937 rng(12345);
  for (int round = 0; round < 4000; ++round) {
    std::string text = test_generated_buffer(rng);
    const char* prompt = prompts[rng() % std::size(prompts)];
    int width = 1 + static_cast<int>(rng() % 120);
    // Every third round uses a box of 1 to 12 columns, where full rows, tabs at the edge and
    // clusters without room come up far more often.
    if (round % 3 == 0) width = 1 + static_cast<int>(rng() % 12);
    // The modulus is one more than the size, so the offset just past the last byte can be drawn
    // too. Even rounds then put the cursor there in any case, as while typing.
    size_t cursor = rng() % (text.size() + 1);
    if (round % 2 == 0) cursor = text.size();
    SCOPED_TRACE("round " + std::to_string(round) + " width " + std::to_string(width));
    test_width_editor ed(width, text, cursor);
    test_layout_scope got, want;
    ASSERT_EQ(om_layout_build(ed, prompt, &got.layout), 0);
    ASSERT_EQ(test_reference_layout_build(ed, prompt, &want.layout), 0);
    EXPECT_SAME_LAYOUT(got.layout, want.layout);
    // The prompt laid out with an empty line shows how many bytes of it stand on its last row. For
    // "\x1b[1;32m> \x1b[0m" in a box of ten that is 7 + 2 + 4 = 13, and expect_inert skips them,
    // since a raw ESC is allowed there.
    test_width_editor prompt_ed(width, "", 0);
    test_layout_scope prompt_alone;
    ASSERT_EQ(om_layout_build(prompt_ed, prompt, &prompt_alone.layout), 0);
    expect_inert(got.layout, prompt_alone.layout.rows[prompt_alone.layout.line_row].text_len);
    // An ASSERT inside expect_inert returns from that helper alone, so the loop has to ask for
    // failures itself.
    if (HasFatalFailure() || HasNonfatalFailure()) return;  // one reported case is enough
  }
}

// Pasted text: thousands of bytes, tokens of kilobytes, the sizes where shortcuts would show.
TEST(Layout, SameAsThePlainBuilderOnLongLines) {
  std::mt19937 rng(777);
  for (int round = 0; round < 12; ++round) {
    std::string text = test_generated_buffer(rng, 600);
    // The long word is broken over many rows and a short one follows it, which checks that
    // wrapping by words resumes after the break. At width 80 the two-column prompt leaves 78
    // columns, so 4096 letters take more than fifty rows.
    if (round % 3 == 0) text += std::string(4096, 'z') + " tail";
    int width = round % 2 ? 80 : 1 + static_cast<int>(rng() % 40);
    // Rounds 0, 4 and 8 have the cursor at the end. The others draw an offset, which usually falls
    // within the text, so the cursor has to be found on a row in the middle.
    size_t cursor = round % 4 == 0 ? text.size() : rng() % (text.size() + 1);
    SCOPED_TRACE("round " + std::to_string(round));
    test_width_editor ed(width, text, cursor);
    test_layout_scope got, want;
    ASSERT_EQ(om_layout_build(ed, "\x1b[1m>\x1b[0m ", &got.layout), 0);
    ASSERT_EQ(test_reference_layout_build(ed, "\x1b[1m>\x1b[0m ", &want.layout), 0);
    EXPECT_SAME_LAYOUT(got.layout, want.layout);
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

}  // namespace

// What the render tests and the layout fuzzer share: one comparison of layouts, the pieces that
// steer a layout, one byte escaper and the cursor at the end of the line. GoogleTest stays out, so
// that the fuzzer includes this too; EXPECT_SAME_LAYOUT is the comparison for the tests.
#pragma once

#include <stdio.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "render/layout.h"

// The cursor at the end of the line, whatever its length.
constexpr size_t test_at_end = static_cast<size_t>(-1);

// Bytes as a failure message can show them, distinct bytes distinctly: \e \r \n \t \\, and \xNN
// for every other byte that is not printable ASCII.
inline std::string test_escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The first difference between two layouts, said in words; empty when they are the same, row by
// row: text with its NUL (and whether there is any), offsets, indent and width, then the cursor.
inline std::string test_layout_difference(const om_render_layout& got,
                                          const om_render_layout& want) {
  auto number = [](long long v) { return std::to_string(v); };
  if (got.count != want.count) {
    return "rows: " + number(got.count) + " instead of " + number(want.count);
  }
  for (int r = 0; r < got.count; ++r) {
    const om_render_row& a = got.rows[r];
    const om_render_row& b = want.rows[r];
    const std::string row = "row " + number(r) + ": ";
    auto text = [](const om_render_row& x) {
      return x.text ? "\"" + test_escaped(std::string_view(x.text, x.text_len + 1)) + "\""
                    : std::string("null");
    };
    if (a.text_len != b.text_len || (a.text == nullptr) != (b.text == nullptr) ||
        (a.text &&
         std::string_view(a.text, a.text_len + 1) != std::string_view(b.text, b.text_len + 1))) {
      return row + "text " + text(a) + " instead of " + text(b);
    }
    if (a.start != b.start || a.end != b.end) {
      return row + "bytes " + number(static_cast<long long>(a.start)) + " to " +
             number(static_cast<long long>(a.end)) + " instead of " +
             number(static_cast<long long>(b.start)) + " to " +
             number(static_cast<long long>(b.end));
    }
    if (a.start_col != b.start_col || a.width != b.width) {
      return row + "columns " + number(a.start_col) + " to " + number(a.width) + " instead of " +
             number(b.start_col) + " to " + number(b.width);
    }
  }
  if (got.cursor_row != want.cursor_row || got.cursor_col != want.cursor_col) {
    return "cursor at row " + number(got.cursor_row) + " column " + number(got.cursor_col) +
           " instead of row " + number(want.cursor_row) + " column " + number(want.cursor_col);
  }
  return std::string();
}

#define EXPECT_SAME_LAYOUT(got, want) EXPECT_EQ(test_layout_difference(got, want), "")

// Pieces that steer the layout: words short and long, runs of spaces, tabs, newlines, wide,
// combining and modified clusters, joiners that glue a separator or a control, escapes, controls
// and broken bytes.
inline constexpr const char* test_layout_pieces[] = {"word",
                                                     "a",
                                                     "ab",
                                                     "hello",
                                                     "x",
                                                     "y",
                                                     "z",
                                                     " ",
                                                     "  ",
                                                     "   ",
                                                     "\t",
                                                     "\n",
                                                     "\n\n",
                                                     "longerwordthanarow",
                                                     "abcdefghijklmnopqrstuvwxyz0123456789",
                                                     "\u4e00\u4e8c",
                                                     "e\u0301",
                                                     "\u0301",
                                                     "\U0001F44D\U0001F3FD",
                                                     "\U0001F468\u200d\U0001F469",
                                                     "\U0001F1EB\U0001F1F7",
                                                     "\u2764\ufe0f",
                                                     "a\u200d",
                                                     "\u200d",
                                                     "\u200d ",
                                                     "\u200d\t",
                                                     "\u200d\n",
                                                     "\u200d\x1b",
                                                     "\x1b[31m",
                                                     "\x01",
                                                     "\x0b",
                                                     "\r",
                                                     "\x7f",
                                                     "\xc2\x9b",
                                                     "\xff",
                                                     "\x80",
                                                     "\xe2\x82"};

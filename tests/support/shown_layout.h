// What a terminal must show of a layout: the rows' text as the cells hold it, and the window of
// rows a frame taller than the screen gets. The render and the emulator tests compare screens
// with it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/layout.h"

// Terminals report a row without its trailing blanks.
inline std::string test_rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A row's text without the prompt's CSI and OSC sequences, which take no cells.
inline std::string test_without_escapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b' || i + 1 == text.size()) {
      out += text[i++];
    } else if (text[i + 1] == '[') {
      for (i += 2; i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e);) ++i;
      ++i;
    } else if (text[i + 1] == ']') {
      size_t bel = text.find('\x07', i);
      i = bel == std::string::npos ? text.size() : bel + 1;
    } else {
      i += 2;
    }
  }
  return out;
}

// The rows a frame must show and the cursor within them.
struct test_shown_rows {
  std::vector<std::string> rows;
  int cursor_row;
  int cursor_col;
};

// The layout's rows, or the window of limit rows that ends on the cursor's row when they do not
// all fit.
inline test_shown_rows test_shown_window(om_state* st, const char* prompt, int limit) {
  om_render_layout l{};
  test_shown_rows p{};
  EXPECT_EQ(om_layout_build(st, prompt, &l), 0);
  int vis = l.count < limit ? l.count : limit;
  int first = l.cursor_row < vis ? 0 : l.cursor_row - vis + 1;
  for (int i = first; i < first + vis; ++i) {
    p.rows.push_back(test_rtrim(test_without_escapes(l.rows[i].text ? l.rows[i].text : "")));
  }
  p.cursor_row = l.cursor_row - first;
  p.cursor_col = l.cursor_col;
  om_layout_free(&l);
  return p;
}

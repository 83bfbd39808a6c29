// What a real terminal shows for a stream of output bytes (libvterm).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

struct test_screen {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int cols;
  int rows;
  std::string title;  // the last window title the bytes set, if any
  int bells = 0;
  std::vector<std::string> scrollback;  // rows scrolled off the top, oldest first, as row() gives

  test_screen(int cols = 80, int rows = 24);
  test_screen(const test_screen&) = delete;
  test_screen& operator=(const test_screen&) = delete;
  ~test_screen();

  void feed(std::string_view bytes);
  std::string row(int r) const;  // UTF-8 text of row r, trailing blanks and spaces removed
  int cursor_row() const;
  int cursor_col() const;
  // Every row between bars and the cursor position: readable in a failing assertion.
  std::string dump() const;
};

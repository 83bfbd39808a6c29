// An editor drawing on a pseudo-terminal, and the libvterm screen that the bytes are fed to.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "render/layout_support.h"
#include "render/render.h"
#include "support/editor.h"
#include "support/pty.h"
#include "support/screen.h"

struct test_frame_term {
  test_pty pty;
  test_screen screen;
  test_editor ed;
  explicit test_frame_term(int cols = 80, int rows = 24)
      : pty(cols, rows), screen(cols, rows), ed(4096, nullptr, -1, pty.slave) {}

  om_state* st() const { return ed.st(); }
  // The line and the cursor (at the end by default), as the editing commands would leave them.
  void set(const char* text, size_t cursor = test_at_end) {
    ASSERT_EQ(om_set_buffer(ed, text), OM_OK);
    if (cursor != test_at_end) {
      ASSERT_EQ(om_set_cursor(ed, cursor), OM_OK);
    }
  }
  // Draws a frame; returns its bytes, which the screen has been fed.
  std::string frame(const char* prompt = "> ", int want = 0) {
    EXPECT_EQ(om_render_apply(ed, prompt), want) << om_last_error(ed);
    return feed();
  }
  std::string feed() {
    std::string out = pty.collect();
    screen.feed(out);
    return out;
  }
};

// n spaces, as a bounded row is filled.
inline std::string test_spaces(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

#define EXPECT_BYTES(got, want) EXPECT_EQ(test_escaped(got), test_escaped(want))

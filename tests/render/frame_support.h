// An editor drawing on a pseudo-terminal, and the libvterm screen that the bytes are fed to.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/render.h"
#include "support/editor.h"
#include "support/pty.h"
#include "support/screen.h"

struct frame_term {
  test_pty pty;
  test_screen screen;
  test_editor ed;
  explicit frame_term(int cols = 80, int rows = 24)
      : pty(cols, rows), screen(cols, rows), ed(4096, nullptr, -1, pty.slave) {}

  om_state* st() const { return ed.operator->(); }
  // The line and the cursor (at the end by default), as the editing commands would leave them.
  void set(const char* text, size_t cursor = static_cast<size_t>(-1)) {
    ASSERT_EQ(om_set_buffer(ed, text), OM_OK);
    if (cursor != static_cast<size_t>(-1)) {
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

// Escapes a byte string so a failing comparison shows it readably.
inline std::string frame_show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

#define EXPECT_BYTES(got, want) EXPECT_EQ(frame_show(got), frame_show(want))

// A test editor that frees itself, and the invariant check every buffer test shares.
#pragma once

#include <gtest/gtest.h>
#include <ombrel/vorododur.h>

#include "state.h"

struct test_editor {
  om_editor* editor;
  explicit test_editor(size_t max_line_len = 4096, const char* text = nullptr, int input_fd = -1,
                       int output_fd = -1) {
    om_config config;
    om_config_init(&config);
    config.max_line_len = max_line_len;
    config.input_fd = input_fd;
    config.output_fd = output_fd;
    editor = om_create_with_config(&config);
    if (editor && text) (void)om_set_buffer(editor, text);
  }
  explicit test_editor(const om_config& config) : editor(om_create_with_config(&config)) {}
  test_editor(const test_editor&) = delete;
  test_editor& operator=(const test_editor&) = delete;
  ~test_editor() { om_destroy(editor); }
  operator om_editor*() const { return editor; }
  operator om_state*() const { return editor ? editor->state : nullptr; }  // for the internals
  om_state* st() const { return editor->state; }
  om_state* operator->() const { return st(); }
};

// NUL at len, len below cap and within the maximum, cursor within the text.
void expect_buffer_valid(om_editor* editor);

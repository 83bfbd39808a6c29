// The layout built the plain way, one cluster at a time and the rest of a word measured afresh at
// every byte, for comparison with the builder the library uses.
#pragma once

#include "render/layout.h"

[[nodiscard]] int test_reference_layout_build(om_editor* editor, const char* prompt,
                                              om_render_layout* layout);

// A laid-out frame, freed however the test leaves.
struct test_layout_scope {
  om_render_layout layout{};
  test_layout_scope() = default;
  test_layout_scope(const test_layout_scope&) = delete;
  test_layout_scope& operator=(const test_layout_scope&) = delete;
  ~test_layout_scope() { om_layout_free(&layout); }
};

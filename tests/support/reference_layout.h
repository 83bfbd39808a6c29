// The layout built the plain way, one cluster at a time and the rest of a word measured afresh at
// every byte, for comparison with the builder the library uses.
#pragma once

#include "render/layout.h"

[[nodiscard]] int om_reference_layout_build(om_editor* editor, const char* prompt,
                                            om_render_layout* layout);

// A laid-out frame, freed however the test leaves.
struct layout_scope {
  om_render_layout layout{};
  layout_scope() = default;
  layout_scope(const layout_scope&) = delete;
  layout_scope& operator=(const layout_scope&) = delete;
  ~layout_scope() { om_render_layout_free(&layout); }
};

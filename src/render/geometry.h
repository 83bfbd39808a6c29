// The terminal size and the box, as render's own files use them.
#pragma once

#include "render/render.h"

struct om_render_terminal_size {
  int cols;
  int rows;
  bool told;  // the terminal said its size: a fallback never counts as a resize
};
om_render_terminal_size om_render_terminal_query(const om_state* st);  // one query, with fallbacks
// The size the kernel holds for the terminal, whatever the terminal said of its screen since.
om_render_terminal_size om_render_terminal_query_kernel(const om_state* st);
// How long what the terminal said of its screen's size stands against the kernel's: a little
// more than tmux lags; a kernel that lags longer makes the next frame ask again.
inline constexpr int64_t OM_RENDER_SCREEN_SIZE_HOLD_MS = 300;
int64_t om_render_clock_ms();
// How long after a resize every frame asks tmux its screen's size: a little more than tmux's lag.
inline constexpr int64_t OM_RENDER_SCREEN_CHECK_MS = 300;
int om_render_terminal_rows(const om_state* st);
int om_render_box_width_in(const om_state* st, const om_render_terminal_size& size);  // just asked
int om_render_box_height(const om_state* st);

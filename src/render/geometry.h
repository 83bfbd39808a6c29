// The box frames are laid out in, as render's own files use it.
#pragma once

#include "render/render.h"

int om_render_box_width_in(const om_state* st, const om_terminal_size& size);  // just asked
int om_render_box_height(om_state* st);

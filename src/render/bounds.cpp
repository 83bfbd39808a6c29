// The exported setters of the box and the layout width.
#include "render/render.h"

int32_t om_render_set_bounds_slot(om_editor* editor, int32_t left, int32_t top, int32_t width,
                                  int32_t height) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  if (left < 0 || top < 0 || width < 0 || height < 0) {
    om_store_error(st, "invalid terminal bounds");
    return OM_ERR_INVALID;
  }
  st->bounds.left = left;
  st->bounds.top = top;
  st->bounds.width = width;
  st->bounds.height = height;
  st->bounds.full_width = width == 0;
  st->bounds.full_height = height == 0;
  st->bounds.bounded = true;  // there is no way back to unbounded drawing
  om_render_store_clear(st);  // the old picture stays on screen; the next frame is drawn in full
  return OM_OK;
}

int32_t om_render_set_screen_width_slot(om_editor* editor, int32_t width) {
  om_state* st = om_state_of(editor);
  if (!st) return OM_ERR_INVALID;
  if (width < 0) {
    om_store_error(st, "invalid screen width");
    return OM_ERR_INVALID;
  }
  st->bounds.width = width;
  st->bounds.full_width = width == 0;
  return OM_OK;
}

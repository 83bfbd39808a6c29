// The render store: what the last frame put on the screen, and which of its rows the kept layout
// has left as they were.
#pragma once

#include <climits>

#include "render/layout.h"

// Rows of a frame's window that hold the bytes the store holds for them: those below before and
// those from from on. By default none.
struct om_render_known_rows {
  int before = 0;
  int from = INT_MAX;
};

// The store takes rows first to first + count - 1 of layout, the cursor's place among them and the
// frame's top row (-1: unbounded). Rows in known are not compared again; their bytes stay.
[[nodiscard]] int om_render_store_update(om_state* st, const om_render_layout* layout, int first,
                                         int count, int cursor_row, int cursor_col, int top,
                                         om_render_known_rows known = {});

// The known rows of a window from layout row first: nothing unless the store was last filled by
// om_render_store_holds for the same first row, and the kept layout has kept rows since.
om_render_known_rows om_render_store_known(const om_state* st, int first);
// The store holds the rows of the kept layout from row first, and nothing else.
void om_render_store_holds(om_state* st, int first);
// The kept layout walked again: of its rows, those below before and from from on (INT_MAX: none)
// are the ones it had, at the same index.
void om_render_store_kept(om_state* st, int before, int from);
// The store or the kept layout changed otherwise: nothing more is known of the store.
void om_render_store_forget(om_state* st);

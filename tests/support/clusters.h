// Where the editor would keep a cursor: the cluster boundary at or before a byte offset, found by
// walking forward from the start, as only a forward walk knows where clusters begin.
#pragma once

#include <cstddef>

#include "state.h"
#include "text/text.h"

inline size_t test_cluster_boundary(const om_state* st, size_t pos) {
  size_t p = 0;
  while (p < st->line.len) {
    size_t n = om_cluster_len_width(st->line.buf, st->line.len, p, nullptr);
    if (p + n > pos) break;
    p += n;
  }
  return p;
}

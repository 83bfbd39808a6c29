// Bytes gathered in memory so that a frame, a clear or a fill reaches the terminal in one write.
#pragma once

#include <stdlib.h>

#include "render/render.h"

// Appending never fails: a failed write or format sets failed and later bytes are dropped.
struct om_render_out {
  int fd;
  char* data;  // room, until a frame outgrows it; then malloc'd
  size_t len = 0;
  size_t cap;
  size_t sent = 0;  // bytes the descriptor has taken, for telling how far a failed frame got
  bool failed = false;
  char room[1024];  // a key's frame fits, so it costs no allocation
  explicit om_render_out(int out_fd) : fd(out_fd), data(room), cap(sizeof room) {}
  om_render_out(const om_render_out&) = delete;
  om_render_out& operator=(const om_render_out&) = delete;
  ~om_render_out() {
    if (data != room) free(data);
  }
};

void om_render_out_bytes(om_render_out* out, const void* bytes, size_t length);
void om_render_out_text(om_render_out* out, const char* text);
void om_render_out_spaces(om_render_out* out, int64_t n);                  // nothing when n < 1
void om_render_out_up(om_render_out* out, int n);                          // nothing when n < 1
void om_render_out_forward(om_render_out* out, int n);                     // nothing when n < 1
void om_render_out_address(om_render_out* out, int64_t row, int64_t col);  // 0-based
[[nodiscard]] int om_render_out_flush(om_render_out* out);  // 0, or -1 once anything failed

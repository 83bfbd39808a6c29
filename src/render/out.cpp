// The byte sink: frames gathered in memory, and the one writer of terminal bytes.
#include "render/out.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "memory.h"
#include "retry.h"

namespace {

// Past this much a frame goes out in several writes; a frame that fits is one write.
constexpr size_t OM_OUT_LIMIT = size_t{1} << 16;

// Spaces to fill a bounded row from: a row wider than these goes out in pieces.
const char om_out_blanks[] =
    "                                                                                "
    "                                                                                "
    "                                                                                ";
constexpr size_t OM_OUT_BLANKS_LEN = sizeof om_out_blanks - 1;

// All length bytes or -1: EINTR repeats, a short write goes on with the rest, and a non-blocking
// descriptor that is full (EAGAIN) is waited on until it takes more, as a blocking one would be.
// done tells how many bytes the descriptor took, also after a failure.
int om_out_write(int fd, const char* bytes, size_t length, size_t* done) {
  size_t off = 0;
  while (off < length) {
    ssize_t n = om_retry([&] { return write(fd, bytes + off, length - off); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A hang-up wakes the wait too, and the write after it fails.
      pollfd p{fd, POLLOUT, 0};
      if (om_retry([&] { return poll(&p, 1, -1); }) < 0) break;
      continue;
    }
    if (n <= 0) break;  // 0 bytes would loop forever; it is a failure like any error
    off += static_cast<size_t>(n);
  }
  *done = off;
  return off == length ? 0 : -1;
}

void om_out_direct(om_render_out* out, const char* bytes, size_t length) {
  size_t done = 0;
  if (om_out_write(out->fd, bytes, length, &done) != 0) out->failed = true;
  out->sent += done;
}

// ESC [ a+1 ; b+1 final: the 0-based pair counted from 1, as the terminal counts.
[[gnu::always_inline]] inline void om_out_pair(om_render_out* out, int64_t a, int64_t b,
                                               char final) {
  // 64 bits: a box near the end of the int range must not overflow when 1 is added.
  char room[48];
  char* end = room + sizeof room;
  *--end = final;
  char* p = om_render_out_digits(end, static_cast<unsigned long long>(b < 0 ? 0 : b) + 1);
  *--p = ';';
  p = om_render_out_digits(p, static_cast<unsigned long long>(a < 0 ? 0 : a) + 1);
  *--p = '[';
  *--p = '\x1b';
  om_render_out_bytes(out, p, static_cast<size_t>(room + sizeof room - p));
}

}  // namespace

int om_write_all(int fd, const void* bytes, size_t length) {
  size_t done = 0;
  if (length && !bytes) return -1;
  return om_out_write(fd, static_cast<const char*>(bytes), length, &done);
}

void om_render_out_spill(om_render_out* out, const void* bytes, size_t length) {
  const char* b = static_cast<const char*>(bytes);
  if (out->len + length <= OM_OUT_LIMIT) {
    size_t cap = om_memory_grow(out->cap, out->len + length, out->cap);  // below the limit: no 0
    if (cap > OM_OUT_LIMIT) cap = OM_OUT_LIMIT;
    const bool first = out->data == out->room;
    // Else the bytes go out in smaller writes.
    if (void* grown = first ? malloc(cap) : realloc(out->data, cap)) {
      if (first) memcpy(grown, out->room, out->len);
      out->data = static_cast<char*>(grown);
      out->cap = cap;
    }
  }
  if (out->len + length > out->cap) {
    if (om_render_out_flush(out) != 0) return;
    if (length > out->cap) {
      om_out_direct(out, b, length);
      return;
    }
  }
  memcpy(out->data + out->len, b, length);
  out->len += length;
}

void om_render_out_spaces(om_render_out* out, int64_t n) {
  while (n > 0 && !out->failed) {
    size_t k =
        n < static_cast<int64_t>(OM_OUT_BLANKS_LEN) ? static_cast<size_t>(n) : OM_OUT_BLANKS_LEN;
    om_render_out_bytes(out, om_out_blanks, k);
    n -= static_cast<int64_t>(k);
  }
}

void om_render_out_address(om_render_out* out, int64_t row, int64_t col) {
  om_out_pair(out, row, col, 'H');
}

void om_render_out_scroll_region(om_render_out* out, int64_t top, int64_t bottom) {
  om_out_pair(out, top, bottom, 'r');
}

int om_render_out_flush(om_render_out* out) {
  if (out->failed) return -1;
  if (out->len) {
    om_out_direct(out, out->data, out->len);
    out->len = 0;
  }
  return out->failed ? -1 : 0;
}

// Frame output: the layout compared with the store, and only what changed sent to the terminal.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "render/render.h"

namespace {

// Past this much a frame goes out in several writes; a frame that fits is one write.
constexpr size_t OM_RENDER_OUT_LIMIT = size_t{1} << 16;

const char om_render_spaces[] =
    "                                                                                "
    "                                                                                "
    "                                                                                ";
constexpr size_t OM_RENDER_SPACES_LEN = sizeof om_render_spaces - 1;

// The write discipline; done tells how many bytes the descriptor took, also after a failure.
int om_render_write(int fd, const char* bytes, size_t length, size_t* done) {
  size_t off = 0;
  while (off < length) {
    ssize_t n = write(fd, bytes + off, length - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // 0 bytes would loop forever; it is a failure like any error
    off += static_cast<size_t>(n);
  }
  *done = off;
  return off == length ? 0 : -1;
}

void om_render_out_direct(om_render_out* out, const char* bytes, size_t length) {
  size_t done = 0;
  if (om_render_write(out->fd, bytes, length, &done) != 0) out->failed = 1;
  out->sent += done;
}

void om_render_out_format(om_render_out* out, char* room, size_t size, int r) {
  if (r <= 0 || static_cast<size_t>(r) >= size) {
    out->failed = 1;  // an empty or truncated sequence counts as a failed write
    return;
  }
  om_render_out_bytes(out, room, static_cast<size_t>(r));
}

}  // namespace

int om_write_all(int fd, const void* bytes, size_t length) {
  size_t done = 0;
  if (length && !bytes) return -1;
  return om_render_write(fd, static_cast<const char*>(bytes), length, &done);
}

int om_wchar(int fd, int byte) {
  unsigned char b = static_cast<unsigned char>(byte & 0xFF);
  return om_write_all(fd, &b, 1);
}

int om_write_cursor_up(int fd, int n) {
  if (n < 1) return 0;
  om_render_out out(fd);
  om_render_out_up(&out, n);
  return om_render_out_flush(&out);
}

int om_write_cursor_forward(int fd, int n) {
  if (n < 1) return 0;
  om_render_out out(fd);
  om_render_out_forward(&out, n);
  return om_render_out_flush(&out);
}

void om_render_out_bytes(om_render_out* out, const void* bytes, size_t length) {
  if (out->failed || length == 0) return;
  const char* b = static_cast<const char*>(bytes);
  if (out->len + length > out->cap && out->len + length <= OM_RENDER_OUT_LIMIT) {
    size_t cap = out->cap ? out->cap : 1024;
    while (cap < out->len + length) cap *= 2;
    if (cap > OM_RENDER_OUT_LIMIT) cap = OM_RENDER_OUT_LIMIT;
    if (void* grown = realloc(out->data, cap)) {  // else the bytes go out in smaller writes
      out->data = static_cast<char*>(grown);
      out->cap = cap;
    }
  }
  if (out->len + length > out->cap) {
    if (om_render_out_flush(out) != 0) return;
    if (length > out->cap) {
      om_render_out_direct(out, b, length);
      return;
    }
  }
  memcpy(out->data + out->len, b, length);
  out->len += length;
}

void om_render_out_text(om_render_out* out, const char* text) {
  om_render_out_bytes(out, text, strlen(text));
}

void om_render_out_spaces(om_render_out* out, int64_t n) {
  while (n > 0 && !out->failed) {
    size_t k = n < static_cast<int64_t>(OM_RENDER_SPACES_LEN) ? static_cast<size_t>(n)
                                                              : OM_RENDER_SPACES_LEN;
    om_render_out_bytes(out, om_render_spaces, k);
    n -= static_cast<int64_t>(k);
  }
}

void om_render_out_up(om_render_out* out, int n) {
  if (n < 1) return;
  char room[32];
  om_render_out_format(out, room, sizeof room, snprintf(room, sizeof room, "\x1b[%dA", n));
}

void om_render_out_forward(om_render_out* out, int n) {
  if (n < 1) return;
  char room[32];
  om_render_out_format(out, room, sizeof room, snprintf(room, sizeof room, "\x1b[%dC", n));
}

void om_render_out_address(om_render_out* out, int64_t row, int64_t col) {
  // 64 bits: a box near the end of the int range must not overflow when 1 is added.
  char room[48];
  long long r = static_cast<long long>(row < 0 ? 0 : row) + 1;
  long long c = static_cast<long long>(col < 0 ? 0 : col) + 1;
  om_render_out_format(out, room, sizeof room,
                       snprintf(room, sizeof room, "\x1b[%lld;%lldH", r, c));
}

int om_render_out_flush(om_render_out* out) {
  if (out->failed) return -1;
  if (out->len) {
    om_render_out_direct(out, out->data, out->len);
    out->len = 0;
  }
  return out->failed ? -1 : 0;
}

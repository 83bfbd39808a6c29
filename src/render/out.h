// Bytes gathered in memory so that a frame, a clear or a fill reaches the terminal in one write.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "render/render.h"

// Appending never fails: a failed write or format sets failed and later bytes are dropped.
struct om_render_out {
  int fd;
  char* data;  // room, until a frame outgrows it; then malloc'd
  size_t len = 0;
  size_t cap;
  size_t sent = 0;  // bytes the descriptor has taken, for telling how far a failed frame got
  bool failed = false;
  char room[4096];  // a key's frame fits, and a full 80 x 24 screen drawn again: no allocation
  explicit om_render_out(int out_fd) : fd(out_fd), data(room), cap(sizeof room) {}
  om_render_out(const om_render_out&) = delete;
  om_render_out& operator=(const om_render_out&) = delete;
  ~om_render_out() {
    if (data != room) free(data);
  }
};

// The bytes that do not fit in the room: it grows, or what it holds goes out first.
void om_render_out_spill(om_render_out* out, const void* bytes, size_t length);

// The appends a frame makes by the dozen are inline, so that a literal's length and a sequence's
// digits cost no call.
inline void om_render_out_bytes(om_render_out* out, const void* bytes, size_t length) {
  if (out->failed || length == 0) return;
  if (out->len + length > out->cap) {
    om_render_out_spill(out, bytes, length);
    return;
  }
  memcpy(out->data + out->len, bytes, length);
  out->len += length;
}

// Room for n more bytes where the next ones go, so that a caller can write a piece of a known
// size at once; null when they would not fit as gathered or writing failed, and the caller
// appends them as usual. om_render_out_took counts those of them written.
inline char* om_render_out_room(om_render_out* out, size_t n) {
  return !out->failed && out->len + n <= out->cap ? out->data + out->len : nullptr;
}
inline void om_render_out_took(om_render_out* out, size_t n) {
  out->len += n;
}

inline void om_render_out_text(om_render_out* out, const char* text) {
  om_render_out_bytes(out, text, strlen(text));
}

// Two digits at a time from a table: a key's frame has a row count and a column, seldom over 99,
// each then one step. Not inline: each file has its own, and the library exports none.
constexpr char om_render_out_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v written backwards from end; the first digit's address. Sequences are
// formatted by hand: a key's frame has one or two of them, and a printf costs more than the rest
// of the frame.
inline char* om_render_out_digits(char* end, unsigned long long v) {
  const char* pairs = om_render_out_pairs;
  while (v >= 100) {
    const unsigned long long pair = v % 100;
    v /= 100;
    *--end = pairs[2 * pair + 1];
    *--end = pairs[2 * pair];
  }
  if (v >= 10) {
    *--end = pairs[2 * v + 1];
    *--end = pairs[2 * v];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// ESC [ n final, for n >= 1; nothing when n < 1.
inline void om_render_out_csi(om_render_out* out, long long n, char final) {
  if (n < 1) return;
  if (n < 100) {  // written in place, the common case
    if (char* p = om_render_out_room(out, 5)) {
      p[0] = '\x1b';
      p[1] = '[';
      if (n < 10) {
        p[2] = static_cast<char>('0' + n);
        p[3] = final;
        om_render_out_took(out, 4);
      } else {
        p[2] = om_render_out_pairs[2 * n];
        p[3] = om_render_out_pairs[2 * n + 1];
        p[4] = final;
        om_render_out_took(out, 5);
      }
      return;
    }
  }
  char room[32];
  char* end = room + sizeof room;
  *--end = final;
  char* p = om_render_out_digits(end, static_cast<unsigned long long>(n));
  *--p = '[';
  *--p = '\x1b';
  om_render_out_bytes(out, p, static_cast<size_t>(room + sizeof room - p));
}

inline void om_render_out_up(om_render_out* out, int n) {  // nothing when n < 1
  om_render_out_csi(out, n, 'A');
}

inline void om_render_out_forward(om_render_out* out, int n) {  // nothing when n < 1
  om_render_out_csi(out, n, 'C');
}

void om_render_out_spaces(om_render_out* out, int64_t n);                  // nothing when n < 1
void om_render_out_address(om_render_out* out, int64_t row, int64_t col);  // 0-based
// Scrolling confined to rows top through bottom, 0-based, bottom >= top; the reset gives the
// whole screen back. Both move the cursor, so an address follows them.
void om_render_out_scroll_region(om_render_out* out, int64_t top, int64_t bottom);
inline void om_render_out_scroll_reset(om_render_out* out) {
  om_render_out_text(out, "\x1b[r");
}
[[nodiscard]] int om_render_out_flush(om_render_out* out);  // 0, or -1 once anything failed

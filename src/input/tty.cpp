// The byte source: the terminal's bytes read a burst at a time (one read per wake-up, a paste one
// read per 4 KiB) into the editor's buffer, with the waits a key needs, and the bytes given back.
#include "input/tty.h"

#include <string.h>
#include <sys/ioctl.h>

#include "clock.h"
#include "retry.h"

namespace {

// The bytes just read that came in cooked: an LF among them is Enter.
void om_tty_cooked_as_raw(om_tty* tty, unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n && tty->cooked > 0; ++i, --tty->cooked) {
    if (bytes[i] == '\n') bytes[i] = '\r';
  }
}

}  // namespace

// poll rather than select: a descriptor number past FD_SETSIZE must not write outside an fd_set.
bool om_tty_wait(int fd, int ms) {
  const int64_t end = om_clock_ms() + ms;
  pollfd p{fd, POLLIN, 0};
  return om_retry([&] {
           const int64_t left = end - om_clock_ms();
           return poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
         }) > 0;
}

void om_tty_raw_began(om_tty* tty) {
  int n = 0;
  tty->cooked = ioctl(tty->fd, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

ssize_t om_tty_fill(om_tty* tty) {
  om_input_bytes* in = tty->in;
  in->start = in->end = OM_TTY_FRONT;
  const ssize_t n = om_retry(
      [&] { return read(tty->fd, in->bytes + OM_TTY_FRONT, sizeof in->bytes - OM_TTY_FRONT); });
  if (n > 0) {
    om_tty_cooked_as_raw(tty, in->bytes + OM_TTY_FRONT, static_cast<size_t>(n));
    in->end = static_cast<uint16_t>(in->end + n);
  }
  return n;
}

int om_tty_next_read(om_tty* tty, unsigned char* out, int wait_ms) {
  if (!om_tty_wait(tty->fd, wait_ms)) return 0;
  for (;;) {
    const ssize_t n = om_tty_fill(tty);
    if (n > 0) return om_tty_take(tty, out) ? 1 : 0;
    if (n == 0) return 0;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Non-blocking: the bytes are not there yet. A hang-up or an error wakes the wait, and the
    // read after it reports that.
    pollfd p{tty->fd, POLLIN, 0};
    if (om_retry([&] { return poll(&p, 1, -1); }) < 0) return -1;
  }
}

void om_tty_give_back(om_tty* tty, const unsigned char* bytes, size_t n) {
  om_input_bytes* in = tty->in;
  if (in->start < n) {  // bytes given back before any read: make room at the front
    const size_t len = in->end - in->start;
    if (n > sizeof in->bytes - len) n = sizeof in->bytes - len;
    memmove(in->bytes + n, in->bytes + in->start, len);
    in->start = static_cast<uint16_t>(n);
    in->end = static_cast<uint16_t>(n + len);
  }
  in->start = static_cast<uint16_t>(in->start - n);
  memcpy(in->bytes + in->start, bytes, n);
}

size_t om_tty_room(const om_tty* tty) {
  const size_t free = sizeof tty->in->bytes - OM_TTY_FRONT - (tty->in->end - tty->in->start);
  return free < 256 ? free : 256;
}

void om_tty_hold_after(om_tty* tty, const unsigned char* bytes, size_t n) {
  om_input_bytes* in = tty->in;
  if (in->end + n > sizeof in->bytes) {
    const size_t len = in->end - in->start;
    memmove(in->bytes + OM_TTY_FRONT, in->bytes + in->start, len);
    in->start = OM_TTY_FRONT;
    in->end = static_cast<uint16_t>(OM_TTY_FRONT + len);
  }
  memcpy(in->bytes + in->end, bytes, n);
  in->end = static_cast<uint16_t>(in->end + n);
}

size_t om_tty_read_within(om_tty* tty, unsigned char* bytes, size_t room, int wait_ms) {
  if (wait_ms <= 0 || !om_tty_wait(tty->fd, wait_ms)) return 0;
  ssize_t n = om_retry([&] { return read(tty->fd, bytes, room); });
  if (n <= 0) return 0;
  om_tty_cooked_as_raw(tty, bytes, static_cast<size_t>(n));
  return static_cast<size_t>(n);
}

bool om_tty_pending(int fd) {
  return om_tty_wait(fd, 0);
}

int om_tty_read_byte(int fd, unsigned char* out) {
  for (;;) {
    ssize_t n = om_retry([&] { return read(fd, out, 1); });
    if (n == 1) return 1;
    if (n == 0) return 0;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Non-blocking: nothing has come yet. A hang-up or an error wakes the wait, and the read
    // after it reports that.
    pollfd p{fd, POLLIN, 0};
    if (om_retry([&] { return poll(&p, 1, -1); }) < 0) return -1;
  }
}

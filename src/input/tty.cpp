// The byte source: the terminal's bytes read with the waits a key needs, the bytes given back,
// and the count of bytes the terminal holds, which spares a poll before every byte of a burst.
#include "input/tty.h"

#include <string.h>

#include "clock.h"
#include "retry.h"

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
  om_tty_count_waiting(tty);
  tty->cooked = tty->ahead;
}

void om_tty_give_back(om_tty* tty, const unsigned char* bytes, size_t n) {
  // Held last byte first, so that the first of them is read next.
  for (size_t i = n; i > 0 && tty->held_len < sizeof tty->held; --i) {
    tty->held[tty->held_len++] = bytes[i - 1];
  }
}

void om_tty_hold_after(om_tty* tty, const unsigned char* bytes, size_t n) {
  memmove(tty->held + n, tty->held, tty->held_len);
  for (size_t i = 0; i < n; ++i) tty->held[i] = bytes[n - 1 - i];
  tty->held_len = static_cast<uint16_t>(tty->held_len + n);
}

size_t om_tty_read_within(om_tty* tty, unsigned char* bytes, size_t room, int wait_ms) {
  if (wait_ms <= 0 || !om_tty_wait(tty->fd, wait_ms)) return 0;
  ssize_t n = om_retry([&] { return read(tty->fd, bytes, room); });
  if (n <= 0) return 0;
  for (ssize_t i = 0; i < n; ++i) {
    if (om_tty_took(tty) && bytes[i] == '\n') bytes[i] = '\r';
  }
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

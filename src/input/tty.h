// The byte source, for input's own files: bytes from the terminal, bytes to be read again, and
// what the terminal holds already. The key grammar (keys.cpp) reads through these and nothing
// else; the driver asks only whether more waits.
#pragma once

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// One terminal readline's view of its input descriptor.
struct om_tty {
  int fd = -1;
  long ahead = 0;  // bytes the terminal last said it held, less those read since
  // Of the bytes still to be read, how many came in before raw mode was switched on: the cooked
  // terminal turned Enter into LF in those, so an LF among them is Enter.
  long cooked = 0;
  // Bytes to be read again, and keys typed while the terminal was answering a question; the
  // next one last.
  unsigned char held[256] = {};
  uint16_t held_len = 0;
};

// The bytes waiting now came in while the terminal was cooked: called as raw mode comes on.
void om_tty_raw_began(om_tty* tty);
// Bytes to be read again before any other, in their order; what does not fit is dropped.
void om_tty_give_back(om_tty* tty, const unsigned char* bytes, size_t n);
// Bytes to be read after all those held, in their order; the caller keeps them within room.
void om_tty_hold_after(om_tty* tty, const unsigned char* bytes, size_t n);
// One read of what came within wait_ms, with an LF that came cooked given as CR (Enter, as a key
// read takes it): the bytes read, 0 when none came or the read failed.
size_t om_tty_read_within(om_tty* tty, unsigned char* bytes, size_t room, int wait_ms);
// Whether fd becomes readable within ms. A signal does not end the wait, or it would cut a
// sequence in two (a paste end marker cut so would leave the paste open, taking Enter as text);
// the wait goes on for the time that is left.
bool om_tty_wait(int fd, int ms);
// Whether a byte can be read from fd at once.
bool om_tty_pending(int fd);
// One byte from fd: 1, 0 at the end of input, -1 on an error. A signal does not lose the byte's
// place; on a non-blocking descriptor it waits for the byte all the same.
int om_tty_read_byte(int fd, unsigned char* out);

// Asked of the terminal once for all the bytes it holds, rather than before every byte: a burst
// (a pasted line, a sequence, a key held down) is then read one system call a byte.
inline void om_tty_count_waiting(om_tty* tty) {
  int n = 0;
  tty->ahead = ioctl(tty->fd, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

// A byte read from the terminal: whether it came in while the terminal was cooked.
inline bool om_tty_took(om_tty* tty) {
  if (tty->ahead > 0) --tty->ahead;
  if (tty->cooked <= 0) return false;
  --tty->cooked;
  return true;
}

// The first byte of a key or paste group, waited for up to a tenth of a second: the idle tick,
// with an LF that came in cooked given as CR. The wait is poll's, not the terminal's read
// timeout, so that it ends also when the modes are no longer the library's (a stopped process
// continued in a shell's cooked modes would otherwise block in the read until a whole line came).
// A hung-up terminal is readable at once and gives nothing, for ever, so that is turned into EIO
// here and the driver ends the readline instead of ticking without pause. EINTR is not repeated:
// the driver takes it as a tick. On a descriptor left non-blocking by another program, a read
// that finds the bytes gone (EAGAIN) is a tick too. Inline: a paste reads every character
// through it. Every way out with false sets errno (0 for a tick that passed without a byte).
[[gnu::always_inline]] inline bool om_tty_first(om_tty* tty, unsigned char* out, int tick_ms) {
  if (tty->held_len) {
    *out = tty->held[--tty->held_len];
    return true;
  }
  short revents = 0;
  if (tty->ahead <= 0) {
    pollfd p{tty->fd, POLLIN, 0};
    int r = poll(&p, 1, tick_ms);
    if (r <= 0) {
      if (r == 0) errno = 0;
      return false;
    }
    revents = p.revents;
    om_tty_count_waiting(tty);
  }
  ssize_t n = read(tty->fd, out, 1);
  if (n == 1) {
    if (om_tty_took(tty) && *out == '\n') *out = '\r';
    return true;
  }
  if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
    tty->ahead = 0;  // the count was out of date: someone else read the bytes
    errno = n == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) ? EIO : 0;
  }
  return false;
}

// Whether more input waits already: the one question a frame's pacing asks. Inline, as the two
// below: every key and every character of a paste asks.
inline bool om_tty_waiting(om_tty* tty) {
  if (tty->held_len || tty->ahead > 0) return true;
  om_tty_count_waiting(tty);
  return tty->ahead > 0;
}

// A later byte of a key, waited for up to wait_ms: 1, 0 when none came in time, -1 on an error.
// Bytes the terminal said it holds are read at once; otherwise poll waits, whatever the modes.
inline int om_tty_next(om_tty* tty, unsigned char* out, int wait_ms) {
  if (tty->held_len) {
    *out = tty->held[--tty->held_len];
    return 1;
  }
  if (tty->ahead <= 0) {
    if (!om_tty_wait(tty->fd, wait_ms)) return 0;
    om_tty_count_waiting(tty);
  }
  int r = om_tty_read_byte(tty->fd, out);
  if (r == 1) {
    (void)om_tty_took(tty);  // only a key's first byte can be Enter
  } else {
    tty->ahead = 0;
  }
  return r;
}

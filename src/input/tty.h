// The byte source, for input's own files: bytes from the terminal, read a burst at a time into
// the editor's own buffer, and bytes to be read again. The key grammar (keys.cpp) reads through
// these and nothing else; the driver asks only whether more waits.
#pragma once

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "state.h"

// Room kept before the bytes of a read, for bytes given back.
inline constexpr uint16_t OM_TTY_FRONT = 256;

// One terminal readline's view of its input: the descriptor and the editor's buffer of it.
struct om_tty {
  int fd = -1;
  om_input_bytes* in = nullptr;
  // Of the terminal's bytes still to be read, how many came in before raw mode was switched on:
  // the cooked terminal turned Enter into LF in those, so an LF among them is Enter.
  long cooked = 0;
};

inline om_tty om_tty_of(om_io* io) {
  return om_tty{io->input_fd, &io->in, 0};
}

// The bytes the terminal holds now came in while it was cooked: called as raw mode comes on.
void om_tty_raw_began(om_tty* tty);
// One read of what the terminal holds, up to 4 KiB, into the emptied buffer: the bytes read, 0
// at the end of input, -1 with errno on an error. An LF that came in cooked is given as CR.
ssize_t om_tty_fill(om_tty* tty);
// A later byte of a key once the buffer is empty; see om_tty_next.
int om_tty_next_read(om_tty* tty, unsigned char* out, int wait_ms);
// Bytes to be read again before any other, in their order; what does not fit is dropped.
void om_tty_give_back(om_tty* tty, const unsigned char* bytes, size_t n);
// Room for bytes to be read after all those buffered (om_tty_hold_after), at most 256.
size_t om_tty_room(const om_tty* tty);
// Bytes to be read after all those buffered, in their order; n is within om_tty_room.
void om_tty_hold_after(om_tty* tty, const unsigned char* bytes, size_t n);
// One read of what came within wait_ms, past the buffer, with an LF that came cooked given as
// CR (Enter, as a key read takes it): the bytes read, 0 when none came or the read failed.
size_t om_tty_read_within(om_tty* tty, unsigned char* bytes, size_t room, int wait_ms);
// Whether fd becomes readable within ms. A signal does not end the wait, or it would cut a
// sequence in two (a paste end marker cut so would leave the paste open, taking Enter as text);
// the wait goes on for the time that is left.
bool om_tty_wait(int fd, int ms);
// Plain input, which reads no byte past the line, so the host may read the rest itself.
// Whether a byte can be read from fd at once.
bool om_tty_pending(int fd);
// One byte from fd: 1, 0 at the end of input, -1 on an error. A signal does not lose the byte's
// place; on a non-blocking descriptor it waits for the byte all the same.
int om_tty_read_byte(int fd, unsigned char* out);

// Whether more input waits already, read and not yet decoded: the one question a frame's pacing
// asks. Inline, as the two below: every key and every character of a paste asks.
inline bool om_tty_waiting(const om_tty* tty) {
  return tty->in->end > tty->in->start;
}

inline bool om_tty_take(om_tty* tty, unsigned char* out) {
  if (tty->in->end <= tty->in->start) return false;
  *out = tty->in->bytes[tty->in->start++];
  return true;
}

// The first byte of a key or paste group, waited for up to a tenth of a second: the idle tick.
// The wait is poll's, not the terminal's read timeout, so that it ends also when the modes are no
// longer the library's (a stopped process continued in a shell's cooked modes would otherwise
// block in the read until a whole line came). A hung-up terminal is readable at once and gives
// nothing, for ever, so that is turned into EIO here and the driver ends the readline instead of
// ticking without pause. EINTR is not repeated: the driver takes it as a tick. On a descriptor
// left non-blocking by another program, a read that finds the bytes gone (EAGAIN) is a tick too.
// Every way out with false sets errno (0 for a tick that passed without a byte).
[[gnu::always_inline]] inline bool om_tty_first(om_tty* tty, unsigned char* out, int tick_ms) {
  if (om_tty_take(tty, out)) return true;
  pollfd p{tty->fd, POLLIN, 0};
  int r = poll(&p, 1, tick_ms);
  if (r <= 0) {
    if (r == 0) errno = 0;
    return false;
  }
  ssize_t n = om_tty_fill(tty);
  if (n > 0) return om_tty_take(tty, out);
  if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
    errno = n == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? EIO : 0;
  }
  return false;
}

// A later byte of a key, waited for up to wait_ms: 1, 0 when none came in time, -1 on an error.
inline int om_tty_next(om_tty* tty, unsigned char* out, int wait_ms) {
  if (om_tty_take(tty, out)) return 1;
  return om_tty_next_read(tty, out, wait_ms);
}

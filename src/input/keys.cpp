// Key decoding: bytes from the raw terminal become key codes, or paste groups inside a paste.
#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "input/input.h"

namespace {

constexpr int OM_SEQUENCE_WAIT_MS = 100;
constexpr unsigned char OM_ESC = 27;

int om_key_ms_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);  // far past any wait of ours
}

// Waits up to ms for fd to become readable. poll rather than select: a descriptor number past
// FD_SETSIZE must not write outside an fd_set. A signal does not end the wait, or it would cut a
// sequence in two (a paste end marker cut so would leave the paste open, taking Enter as text);
// the wait goes on for the time that is left.
bool om_key_wait(int fd, int ms) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int left = ms;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r >= 0 || errno != EINTR) return r > 0;
    int spent = om_key_ms_since(start);
    left = spent >= ms ? 0 : ms - spent;
  }
}

// The first byte of a key or paste group. With VTIME a read gives nothing after a tenth of a
// second; a hung-up terminal gives nothing at once, for ever, so that is turned into EIO here
// and the driver ends the readline instead of ticking without pause.
bool om_key_read_first(om_state* st, unsigned char* out) {
  errno = 0;
  ssize_t n = read(st->io.input_fd, out, 1);
  if (n == 1) return true;
  if (n == 0) {
    pollfd p{st->io.input_fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      errno = EIO;
    } else {
      errno = 0;  // the tick passed without a byte
    }
  }
  return false;
}

// A later byte of a key, waited for up to 100 ms. In the library's raw mode the terminal's own
// read timeout (VMIN 0, VTIME 1) is that wait, so the read goes alone: one system call a byte,
// not two. Elsewhere the descriptor may block, so it is polled first.
int om_key_next_byte(const om_state* st, unsigned char* out) {
  if (!st->io.raw_active) return om_read_escape_byte(st->io.input_fd, out);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  ssize_t n = read(st->io.input_fd, out, 1);
  if (n < 0 && errno == EINTR) {
    // A signal must not cut the sequence short, nor may each retry wait a whole tenth afresh:
    // signals that come often would make a lone ESC wait for ever. The rest is waited out by poll.
    int spent = om_key_ms_since(start);
    if (spent >= OM_SEQUENCE_WAIT_MS ||
        !om_key_wait(st->io.input_fd, OM_SEQUENCE_WAIT_MS - spent)) {
      return 0;
    }
    do {
      n = read(st->io.input_fd, out, 1);
    } while (n < 0 && errno == EINTR);
  }
  return n == 1 ? 1 : (n < 0 ? -1 : 0);
}

int32_t om_key_from_letter(unsigned char c) {
  switch (c) {
  case 'A':
    return OM_KEY_UP;
  case 'B':
    return OM_KEY_DOWN;
  case 'C':
    return OM_KEY_RIGHT;
  case 'D':
    return OM_KEY_LEFT;
  case 'F':
    return OM_KEY_END;
  case 'H':
    return OM_KEY_HOME;
  case 'P':
    return OM_KEY_F1;
  case 'Q':
    return OM_KEY_F2;
  case 'R':
    return OM_KEY_F3;
  case 'S':
    return OM_KEY_F4;
  default:
    return 0;
  }
}

int32_t om_key_from_tilde(uint32_t param) {
  switch (param) {
  case 1:
  case 7:
    return OM_KEY_HOME;
  case 3:
    return OM_KEY_DELETE;
  case 4:
  case 8:
    return OM_KEY_END;
  case 11:
  case 12:
  case 13:
  case 14:
  case 15:
    return OM_KEY_F1 + static_cast<int32_t>(param - 11);
  case 17:
  case 18:
  case 19:
  case 20:
  case 21:
    return OM_KEY_F6 + static_cast<int32_t>(param - 17);
  case 200:
    return OM_KEY_PASTE_BEGIN;
  case 201:
    return OM_KEY_PASTE_END;
  default:
    return OM_KEY_UNRECOGNIZED;
  }
}

bool om_key_is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool om_key_is_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// After ESC [ or ESC O and the first parameter digit.
int32_t om_key_read_params(const om_state* st, unsigned char digit) {
  uint32_t first = digit - '0';  // both parameters wrap: endless digits cost time, not memory
  uint32_t second = 0;
  unsigned char c;
  for (;;) {
    if (om_key_next_byte(st, &c) <= 0) return OM_KEY_UNRECOGNIZED;
    if (!om_key_is_digit(c)) break;
    first = first * 10u + static_cast<uint32_t>(c - '0');
  }
  if (c == ';') {
    for (;;) {
      if (om_key_next_byte(st, &c) <= 0) return OM_KEY_UNRECOGNIZED;
      if (!om_key_is_digit(c)) break;
      second = second * 10u + static_cast<uint32_t>(c - '0');
    }
  }
  if (c == '~') return om_key_from_tilde(first);  // a second parameter is read and ignored
  if (c == 'u') return (first == 13 && second == 5) ? OM_KEY_CTRL_ENTER : OM_KEY_UNRECOGNIZED;
  return OM_KEY_UNRECOGNIZED;
}

}  // namespace

bool om_input_pending(int fd) {
  return om_key_wait(fd, 0);
}

int om_read_escape_byte(int fd, unsigned char* out) {
  if (!om_key_wait(fd, OM_SEQUENCE_WAIT_MS)) return 0;
  ssize_t n;
  do {
    n = read(fd, out, 1);
  } while (n < 0 && errno == EINTR);  // the byte is there: a signal must not lose its place
  return n == 1 ? 1 : (n < 0 ? -1 : 0);
}

void om_read_utf8_input(om_state* st, unsigned char lead, unsigned char out[4], size_t* count) {
  out[0] = lead;
  *count = 1;
  size_t expect = 0;
  if (lead >= 0xC0 && lead <= 0xDF) {
    expect = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expect = 2;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    expect = 3;
  }
  for (size_t i = 0; i < expect; ++i) {
    unsigned char c;
    if (om_key_next_byte(st, &c) != 1) return;
    if (c < 0x80 || c > 0xBF) return;  // not a continuation: the byte is dropped
    out[(*count)++] = c;
  }
}

int32_t om_read_key(om_state* st) {
  unsigned char c;
  if (!om_key_read_first(st, &c)) return 0;
  if (c != OM_ESC) return c;
  // A lone ESC is a key only if nothing follows within 100 ms.
  unsigned char second;
  if (om_key_next_byte(st, &second) <= 0) return OM_ESC;
  if (second == 'b') return OM_KEY_WORD_LEFT;
  if (second == 'f') return OM_KEY_WORD_RIGHT;
  if (second != '[' && second != 'O') {
    return om_key_is_letter(second) ? OM_KEY_ALT + second : OM_KEY_UNRECOGNIZED;
  }
  unsigned char third;
  if (om_key_next_byte(st, &third) <= 0) return OM_KEY_UNRECOGNIZED;
  if (int32_t named = om_key_from_letter(third)) return named;
  if (om_key_is_digit(third)) return om_key_read_params(st, third);
  return OM_KEY_UNRECOGNIZED;
}

int om_read_paste(om_state* st, unsigned char group[OM_PASTE_GROUP_MAX], size_t* count) {
  static constexpr unsigned char end_marker[] = {OM_ESC, '[', '2', '0', '1', '~'};
  *count = 0;
  unsigned char c;
  if (!om_key_read_first(st, &c)) return OM_PASTE_NOTHING;
  if (c == '\r') {
    group[0] = '\n';
    *count = 1;
    return OM_PASTE_TEXT;
  }
  if (c >= 0x80) {
    om_read_utf8_input(st, c, group, count);
    return OM_PASTE_TEXT;
  }
  group[0] = c;
  *count = 1;
  if (c != OM_ESC) return OM_PASTE_TEXT;
  // Bytes that leave the end marker, or a pause inside it, make the group plain text.
  for (size_t i = 1; i < sizeof end_marker; ++i) {
    if (om_key_next_byte(st, &c) <= 0) return OM_PASTE_TEXT;
    group[(*count)++] = c;
    if (c != end_marker[i]) return OM_PASTE_TEXT;
  }
  *count = 0;
  return OM_PASTE_DONE;
}

// Key decoding: bytes from the raw terminal become whole keys, or groups of text inside a paste.
//
// What om_key_read accepts:
//   key   ::= char | ESC | ESC 'b' | ESC 'f' | ESC letter | ESC other
//           | ESC ('[' | 'O') (named | digit+ (';' digit*)? final | other)
//           | ESC '[' ('>' | '?') (digit | ';')* byte   an answer that came too late, dropped
//   char  ::= byte | lead cont{0,3}   any byte but ESC (a NUL reads as no key); a lead C0-F7 takes
//                                     the continuations 80-BF it calls for, and a byte that is
//                                     none ends the character and is dropped
//   named ::= 'A' | 'B' | 'C' | 'D' | 'F' | 'H' | 'P' | 'Q' | 'R' | 'S'
//   final ::= '~' (the first number names the key) | 'u' (13;5 is Ctrl-Enter) | other
// A lone ESC is a key only if nothing follows within 100 ms; a pause as long ends a sequence or a
// character where it is. A sequence so cut, and every "other", is OM_KEY_UNRECOGNIZED with its
// bytes consumed. A number past 2^32 - 1 makes the sequence unrecognised: wrapped, it could name
// any key, the paste begin among them. Inside a paste (om_key_read_paste):
//   group ::= CR (given as LF) | char | ESC '[' '2' '0' '1' '~' (the end) | ESC byte{0,5}
// the last being the front of the end marker up to the byte that left it, or a pause, as text.
// A paste that has had no byte for 3 seconds ends as if its end marker had come.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "input/input.h"

namespace {

constexpr int OM_KEY_SEQUENCE_WAIT_MS = 100;
constexpr int OM_KEY_TICK_MS = 100;
// A terminal sends a paste in one burst, so a paste this long without a byte has lost its end
// marker (a dropped connection, a stray begin marker) and would take every later key as text. A
// shorter wait would let the rest of a paste that stalled for a moment arrive as keys.
constexpr int OM_KEY_PASTE_STALL_MS = 3000;
// While keys keep coming, a frame at least this often: often enough to show progress, seldom
// enough that a flood of keys costs its keys, not its frames.
constexpr int OM_KEY_FRAME_WAIT_MS = 100;
constexpr unsigned char OM_KEY_ESC = 27;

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

bool om_key_would_block(int err) {
  return err == EAGAIN || err == EWOULDBLOCK;
}

bool om_key_take_held(om_key_reader* keys, unsigned char* out) {
  if (keys->held_len == 0) return false;
  *out = keys->held[--keys->held_len];
  return true;
}

// Asked of the terminal once for all the bytes it holds, rather than before every byte: a burst
// (a pasted line, a sequence, a key held down) is then read one system call a byte.
void om_key_count_waiting(om_key_reader* keys) {
  int n = 0;
  keys->ahead = ioctl(keys->io->input_fd, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

// A byte read from the terminal: whether it came in while the terminal was cooked.
bool om_key_took(om_key_reader* keys) {
  if (keys->ahead > 0) --keys->ahead;
  if (keys->cooked <= 0) return false;
  --keys->cooked;
  return true;
}

// The first byte of a key or paste group, waited for up to a tenth of a second: the idle tick.
// The wait is poll's, not the terminal's read timeout, so that it ends also when the modes are no
// longer the library's (a stopped process continued in a shell's cooked modes would otherwise
// block in the read until a whole line came). A hung-up terminal is readable at once and gives
// nothing, for ever, so that is turned into EIO here and the driver ends the readline instead of
// ticking without pause. EINTR is left to the driver, which takes it as a tick. On a descriptor
// left non-blocking by another program, a read that finds the bytes gone (EAGAIN) is a tick too.
// Inline: a paste reads every character through it. Every way out with false sets errno.
[[gnu::always_inline]] inline bool om_key_read_first(om_key_reader* keys, unsigned char* out,
                                                     bool* cooked) {
  *cooked = false;
  if (om_key_take_held(keys, out)) return true;
  const int fd = keys->io->input_fd;
  short revents = 0;
  if (keys->ahead <= 0) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, OM_KEY_TICK_MS);
    if (r <= 0) {
      if (r == 0) errno = 0;  // the tick passed without a byte
      return false;
    }
    revents = p.revents;
    om_key_count_waiting(keys);
  }
  ssize_t n = read(fd, out, 1);
  if (n == 1) {
    *cooked = om_key_took(keys);
    return true;
  }
  if (n == 0 || om_key_would_block(errno)) {
    keys->ahead = 0;  // the count was out of date: someone else read the bytes
    errno = n == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) ? EIO : 0;
  }
  return false;
}

// A later byte of a key, waited for up to 100 ms: 1, 0 when none came in time, -1 on an error.
// Bytes the terminal said it holds are read at once; otherwise poll waits, whatever the modes.
int om_key_next_byte(om_key_reader* keys, unsigned char* out) {
  if (om_key_take_held(keys, out)) return 1;
  const int fd = keys->io->input_fd;
  if (keys->ahead <= 0) {
    if (!om_key_wait(fd, OM_KEY_SEQUENCE_WAIT_MS)) return 0;
    om_key_count_waiting(keys);
  }
  int r = om_input_read_byte(fd, out);
  if (r == 1) {
    (void)om_key_took(keys);  // only a key's first byte can be Enter
  } else {
    keys->ahead = 0;
  }
  return r;
}

// The continuations a lead byte calls for: 0 for a byte that leads nothing.
size_t om_key_continuations(unsigned char lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF7) return 3;
  return 0;
}

// The character that c begins, read into key: up to the continuations its lead calls for, ended
// early by a pause or by a byte that is none, which key keeps past len.
void om_key_gather(om_key_reader* keys, unsigned char c, om_key* key) {
  key->bytes[0] = c;
  key->len = 1;
  key->taken = 1;
  for (size_t i = om_key_continuations(c); i > 0; --i) {
    unsigned char next;
    if (om_key_next_byte(keys, &next) != 1) return;
    key->bytes[key->taken++] = next;
    if (next < 0x80 || next > 0xBF) return;
    key->len = key->taken;
  }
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

// number * 10 + the digit c; false, with number as it was, once that passes 2^32 - 1.
bool om_key_append_digit(uint32_t* number, unsigned char c) {
  const uint32_t d = static_cast<uint32_t>(c - '0');
  if (*number > (UINT32_MAX - d) / 10u) return false;
  *number = *number * 10u + d;
  return true;
}

// After ESC [ or ESC O and the first parameter digit. Endless digits cost time, not memory: the
// sequence is read to its final byte whatever the numbers came to.
int32_t om_key_read_params(om_key_reader* keys, unsigned char digit) {
  uint32_t first = digit - '0';
  uint32_t second = 0;
  bool fits = true;
  unsigned char c;
  for (;;) {
    if (om_key_next_byte(keys, &c) <= 0) return OM_KEY_UNRECOGNIZED;
    if (!om_key_is_digit(c)) break;
    fits = om_key_append_digit(&first, c) && fits;
  }
  if (c == ';') {
    for (;;) {
      if (om_key_next_byte(keys, &c) <= 0) return OM_KEY_UNRECOGNIZED;
      if (!om_key_is_digit(c)) break;
      fits = om_key_append_digit(&second, c) && fits;
    }
  }
  if (!fits) return OM_KEY_UNRECOGNIZED;
  if (c == '~') return om_key_from_tilde(first);  // a second parameter is read and ignored
  if (c == 'u') return (first == 13 && second == 5) ? OM_KEY_CTRL_ENTER : OM_KEY_UNRECOGNIZED;
  return OM_KEY_UNRECOGNIZED;
}

// The code of the key that ESC begins.
int32_t om_key_read_escape(om_key_reader* keys) {
  // A lone ESC is a key only if nothing follows within 100 ms.
  unsigned char second;
  if (om_key_next_byte(keys, &second) <= 0) return OM_KEY_ESC;
  if (second == 'b') return OM_KEY_WORD_LEFT;
  if (second == 'f') return OM_KEY_WORD_RIGHT;
  if (second != '[' && second != 'O') {
    return om_key_is_letter(second) ? OM_KEY_ALT + second : OM_KEY_UNRECOGNIZED;
  }
  unsigned char third;
  if (om_key_next_byte(keys, &third) <= 0) return OM_KEY_UNRECOGNIZED;
  if (int32_t named = om_key_from_letter(third)) return named;
  if (om_key_is_digit(third)) return om_key_read_params(keys, third);
  if (third == '>' || third == '?') {
    // The device attributes after the wait for them ended: its digits must not become text.
    unsigned char c;
    while (om_key_next_byte(keys, &c) == 1 && (om_key_is_digit(c) || c == ';')) {
    }
  }
  return OM_KEY_UNRECOGNIZED;
}

// Whether more input waits already.
bool om_key_waiting(om_key_reader* keys) {
  if (keys->held_len || keys->ahead > 0) return true;
  om_key_count_waiting(keys);
  return keys->ahead > 0;
}

// Whether the frame may wait for input that is already there: more of it waits, and a frame has
// been drawn within the last 100 ms, so that a long burst still shows its progress. A key typed
// alone finds nothing waiting and is drawn, as it always was.
bool om_key_frame_may_wait(om_key_reader* keys) {
  if (!om_key_waiting(keys)) {
    keys->frame_waiting = false;
    return false;
  }
  if (!keys->frame_waiting) {
    keys->frame_waiting = true;
    clock_gettime(CLOCK_MONOTONIC, &keys->frame_waits_since);
    return true;
  }
  if (om_key_ms_since(keys->frame_waits_since) < OM_KEY_FRAME_WAIT_MS) return true;
  keys->frame_waiting = false;
  return false;
}

// After an ESC inside a paste, whether the rest of the end marker follows. Bytes that leave the
// marker, or a pause inside it, make what came plain text, the byte that left it included.
bool om_key_paste_end(om_key_reader* keys, om_paste* group) {
  static constexpr unsigned char end_marker[] = {OM_KEY_ESC, '[', '2', '0', '1', '~'};
  for (size_t i = 1; i < sizeof end_marker; ++i) {
    unsigned char c;
    if (om_key_next_byte(keys, &c) <= 0) return false;
    group->bytes[group->len++] = c;
    if (c != end_marker[i]) return false;
  }
  return true;
}

// At a tick without a byte: whether the paste has gone without one for the stall limit. The
// silence is timed from the first such tick after a byte, so no clock is read per group.
bool om_key_paste_stalled(om_key_reader* keys) {
  if (keys->paste_fed) {
    keys->paste_fed = false;
    clock_gettime(CLOCK_MONOTONIC, &keys->paste_quiet_since);
    return false;
  }
  return om_key_ms_since(keys->paste_quiet_since) >= OM_KEY_PASTE_STALL_MS;
}

om_paste om_key_paste_over(om_key_reader* keys) {
  keys->in_paste = false;
  keys->paste_fed = true;  // the next paste's silence is timed afresh
  return om_paste{om_paste_kind::end, {}, 0, false};
}

}  // namespace

bool om_input_pending(int fd) {
  return om_key_wait(fd, 0);
}

int om_input_read_byte(int fd, unsigned char* out) {
  for (;;) {
    ssize_t n = read(fd, out, 1);
    if (n == 1) return 1;
    if (n == 0) return 0;
    if (errno == EINTR) continue;  // a signal must not lose the byte's place
    if (!om_key_would_block(errno)) return -1;
    // Non-blocking: nothing has come yet. A hang-up or an error wakes the wait, and the read
    // after it reports that.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

void om_key_raw_began(om_key_reader* keys) {
  om_key_count_waiting(keys);
  keys->cooked = keys->ahead;
}

om_key om_key_read(om_key_reader* keys) {
  om_key key{};
  unsigned char c;
  bool cooked;
  if (!om_key_read_first(keys, &c, &cooked)) return key;
  if (c == OM_KEY_ESC) {
    key.code = om_key_read_escape(keys);
    key.more = om_key_frame_may_wait(keys);
    return key;
  }
  if (c == '\n' && cooked) c = '\r';  // Enter, as the cooked terminal's ICRNL left it
  key.code = c;
  om_key_gather(keys, c, &key);
  key.more = om_key_frame_may_wait(keys);
  return key;
}

size_t om_key_take_answers(om_key_reader* keys, int wait_ms, int reports, unsigned char* answers,
                           size_t room) {
  unsigned char got[sizeof keys->held];
  const size_t got_room = sizeof keys->held - keys->held_len;
  size_t len = 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int fd = keys->io->input_fd;
  for (int reported = 0; reported < reports && len < got_room;) {
    int spent = om_key_ms_since(start);
    if (spent >= wait_ms || !om_key_wait(fd, wait_ms - spent)) break;
    ssize_t n = read(fd, got + len, got_room - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (size_t i = len; i < len + static_cast<size_t>(n); ++i) {
      if (om_key_took(keys) && got[i] == '\n') got[i] = '\r';  // Enter, as a key read would take it
    }
    len += static_cast<size_t>(n);
    reported = 0;
    for (size_t pos = 0; pos < len;) {  // at most 256 bytes
      bool report = false;
      const size_t n = om_terminal_answer_length(got + pos, len - pos, &report);
      reported += report;
      pos += n > 0 ? n : 1;
    }
  }
  // The answers leave the stream; what else came is typed text, and goes after what was held.
  unsigned char kept[sizeof keys->held];
  size_t kept_len = 0, answers_len = 0;
  for (size_t pos = 0; pos < len;) {
    bool report = false;
    if (size_t n = om_terminal_answer_length(got + pos, len - pos, &report)) {
      if (answers_len + n <= room) {
        memcpy(answers + answers_len, got + pos, n);
        answers_len += n;
      }
      pos += n;
    } else {
      kept[kept_len++] = got[pos++];
    }
  }
  memmove(keys->held + kept_len, keys->held, keys->held_len);
  for (size_t i = 0; i < kept_len; ++i) keys->held[i] = kept[kept_len - 1 - i];
  keys->held_len = static_cast<uint16_t>(keys->held_len + kept_len);
  return answers_len;
}

void om_key_give_back(om_key_reader* keys, const om_key& key) {
  // Held last byte first, so that bytes given back go before those held already.
  for (size_t i = key.taken; i > 1 && keys->held_len < sizeof keys->held; --i) {
    keys->held[keys->held_len++] = key.bytes[i - 1];
  }
}

om_paste om_key_read_paste(om_key_reader* keys) {
  om_paste group{};
  unsigned char c;
  bool cooked;  // a paste is marked only while raw mode is on, so its text never is
  if (!om_key_read_first(keys, &c, &cooked)) {
    if (errno == 0 && om_key_paste_stalled(keys)) return om_key_paste_over(keys);
    return group;
  }
  keys->paste_fed = true;
  group.kind = om_paste_kind::text;
  if (c == '\r') {
    group.bytes[0] = '\n';
    group.len = 1;
  } else if (c >= 0x80) {
    om_key key{};
    om_key_gather(keys, c, &key);
    memcpy(group.bytes, key.bytes, key.len);
    group.len = key.len;
  } else {
    group.bytes[0] = c;
    group.len = 1;
    if (c == OM_KEY_ESC && om_key_paste_end(keys, &group)) return om_key_paste_over(keys);
  }
  group.more = om_key_waiting(keys);
  return group;
}

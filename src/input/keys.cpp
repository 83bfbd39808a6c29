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
#include <string.h>

#include "clock.h"
#include "input/input.h"

namespace {

constexpr int OM_KEY_SEQUENCE_WAIT_MS = 100;
constexpr int OM_KEY_TICK_MS = 100;
// A terminal sends a paste in one burst, so a paste this long without a byte has lost its end
// marker (a dropped connection, a stray begin marker) and would take every later key as text. A
// shorter wait would let the rest of a paste that stalled for a moment arrive as keys.
constexpr int OM_KEY_PASTE_STALL_MS = 3000;
constexpr unsigned char OM_KEY_ESC = 27;

// A later byte of a key, waited for up to 100 ms: 1, 0 when none came in time, -1 on an error.
int om_key_next_byte(om_key_reader* keys, unsigned char* out) {
  return om_tty_next(&keys->tty, out, OM_KEY_SEQUENCE_WAIT_MS);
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

// After an ESC inside a paste, whether the rest of the end marker follows. Bytes that leave the
// marker make what came plain text, the byte that left it included. A pause inside it is waited
// out up to the stall limit: a terminal sends a paste in one burst, so a marker cut by a pause was
// cut by the link or the machine, and taken for text it would leave the paste open and take the
// Enter after it as text.
bool om_key_paste_end(om_key_reader* keys, om_paste* group) {
  static constexpr unsigned char end_marker[] = {OM_KEY_ESC, '[', '2', '0', '1', '~'};
  for (size_t i = 1; i < sizeof end_marker; ++i) {
    unsigned char c;
    if (om_tty_next(&keys->tty, &c, OM_KEY_PASTE_STALL_MS) <= 0) return false;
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
    keys->paste_quiet_since = om_clock_ms();
    return false;
  }
  return om_clock_ms() - keys->paste_quiet_since >= OM_KEY_PASTE_STALL_MS;
}

om_paste om_key_paste_over(om_key_reader* keys) {
  keys->in_paste = false;
  keys->paste_fed = true;  // the next paste's silence is timed afresh
  return om_paste{om_paste_kind::end, {}, 0};
}

// Where a stream of bytes stands against the paste markers: between them nothing is an answer,
// whatever it looks like, since it is what the user pasted.
struct om_key_paste_marks {
  bool in_paste;
  uint8_t matched;  // bytes of the marker that would change in_paste, matched so far
};

void om_key_follow_marks(om_key_paste_marks* marks, unsigned char c) {
  // ESC [ 2 0 0 ~ begins a paste, ESC [ 2 0 1 ~ ends it; only the one that changes it counts.
  const unsigned char last = marks->in_paste ? '1' : '0';
  const unsigned char marker[] = {OM_KEY_ESC, '[', '2', '0', last, '~'};
  if (c == marker[marks->matched]) {
    if (++marks->matched < sizeof marker) return;
    marks->in_paste = !marks->in_paste;
    marks->matched = 0;
    return;
  }
  marks->matched = c == OM_KEY_ESC ? 1 : 0;
}

struct om_key_split_out {
  unsigned char* kept;  // room for every byte
  size_t kept_len;
  unsigned char* answers;
  size_t answers_len;
  size_t answers_room;
};

// The answers among the bytes read, from marks on, and how many are cursor reports; with out,
// the answers and the other bytes set apart, in order. Nothing inside a paste is an answer.
int om_key_split(om_key_paste_marks marks, const unsigned char* got, size_t len,
                 om_key_split_out* out) {
  int reports = 0;
  for (size_t pos = 0; pos < len;) {  // at most 256 bytes
    bool report = false;
    const size_t n = marks.in_paste ? 0 : om_terminal_answer_length(got + pos, len - pos, &report);
    if (n == 0) {
      om_key_follow_marks(&marks, got[pos]);
      if (out) out->kept[out->kept_len++] = got[pos];
      ++pos;
      continue;
    }
    reports += report;
    if (out && out->answers_len + n <= out->answers_room) {
      memcpy(out->answers + out->answers_len, got + pos, n);
      out->answers_len += n;
    }
    marks.matched = 0;  // an answer is no part of a marker
    pos += n;
  }
  return reports;
}

}  // namespace

om_key om_key_read(om_key_reader* keys) {
  om_key key{};
  unsigned char c;
  if (!om_tty_first(&keys->tty, &c, OM_KEY_TICK_MS)) return key;
  if (c == OM_KEY_ESC) {
    key.code = om_key_read_escape(keys);
    return key;
  }
  key.code = c;
  om_key_gather(keys, c, &key);
  return key;
}

size_t om_key_take_answers(om_key_reader* keys, int wait_ms, int reports, unsigned char* answers,
                           size_t room) {
  om_tty* tty = &keys->tty;
  // Where the bytes read next stand: in a paste or not, after the bytes buffered.
  om_key_paste_marks marks{keys->in_paste, 0};
  for (size_t i = tty->in->start; i < tty->in->end; ++i) {
    om_key_follow_marks(&marks, tty->in->bytes[i]);
  }
  unsigned char got[256];
  const size_t got_room = om_tty_room(tty);
  size_t len = 0;
  const int64_t end = om_clock_ms() + wait_ms;
  for (int reported = 0; reported < reports && len < got_room;) {
    const size_t n =
        om_tty_read_within(tty, got + len, got_room - len, static_cast<int>(end - om_clock_ms()));
    if (n == 0) break;
    len += n;
    reported = om_key_split(marks, got, len, nullptr);
  }
  // The answers leave the stream; what else came is typed text, and goes after what was read.
  unsigned char kept[sizeof got];
  om_key_split_out out{kept, 0, answers, 0, room};
  (void)om_key_split(marks, got, len, &out);
  om_tty_hold_after(tty, kept, out.kept_len);
  return out.answers_len;
}

void om_key_give_back(om_key_reader* keys, const om_key& key) {
  if (key.taken > 1) om_tty_give_back(&keys->tty, key.bytes + 1, key.taken - 1u);
}

om_paste om_key_read_paste(om_key_reader* keys) {
  om_paste group{};
  unsigned char c;
  if (!om_tty_first(&keys->tty, &c, OM_KEY_TICK_MS)) {
    // A wait a signal cut short is silence too: signals that keep coming must not hold a paste
    // open for ever.
    if ((errno == 0 || errno == EINTR) && om_key_paste_stalled(keys)) {
      return om_key_paste_over(keys);
    }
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
  return group;
}

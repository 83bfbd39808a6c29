// Grapheme clusters and display widths: a compact rule set of our own, not full UAX #29.
#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace {

struct om_codepoint_range {
  uint32_t first;
  uint32_t last;
};

#include "text/width_tables.inc"

// Everything else is narrow. U+303F is narrow although its neighbours are wide.
constexpr om_codepoint_range om_wide_ranges[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3040, 0xA4CF}, {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
    {0x1F000, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

constexpr uint32_t OM_REPLACEMENT = 0xFFFD;
constexpr uint32_t OM_ZWJ = 0x200D;
constexpr uint32_t OM_EMOJI_PRESENTATION = 0xFE0F;
constexpr uint32_t OM_FIRST_MARK = 0x0300;  // below this no code point is wide or combining

bool om_cluster_is_wide(uint32_t cp) {
  for (const om_codepoint_range& r : om_wide_ranges) {  // sorted, so most text leaves at once
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

bool om_cluster_is_control(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool om_cluster_is_regional(uint32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// Decodes the sequence at t[i] (i < len) and stores its length in *n. A rejected sequence is one
// byte of value U+FFFD, so a byte from 0x80 up with *n == 1 was rejected. Nothing at or past len
// is read.
uint32_t om_cluster_decode(const unsigned char* t, size_t len, size_t i, size_t* n) {
  unsigned c = t[i];
  *n = 1;
  if (c < 0x80) return c;
  size_t need;
  uint32_t cp;
  uint32_t least;
  if ((c & 0xE0) == 0xC0) {
    need = 2, cp = c & 0x1F, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    need = 3, cp = c & 0x0F, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    need = 4, cp = c & 0x07, least = 0x10000;
  } else {
    return OM_REPLACEMENT;  // a continuation byte, or 0xF8 to 0xFF
  }
  if (need > len - i) return OM_REPLACEMENT;
  for (size_t k = 1; k < need; ++k) {
    unsigned b = t[i + k];
    if ((b & 0xC0) != 0x80) return OM_REPLACEMENT;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return OM_REPLACEMENT;
  *n = need;
  return cp;
}

}  // namespace

int om_codepoint_is_combining(uint32_t cp) {
  if (cp < OM_FIRST_MARK) return 0;
  size_t lo = 0;
  size_t hi = sizeof om_combining_ranges / sizeof om_combining_ranges[0];
  while (lo < hi) {  // first range whose last is not below cp
    size_t mid = lo + (hi - lo) / 2;
    if (om_combining_ranges[mid].last < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < sizeof om_combining_ranges / sizeof om_combining_ranges[0] &&
         om_combining_ranges[lo].first <= cp;
}

size_t om_utf8_cluster_len_width(const char* text, size_t len, size_t pos, int* width_out) {
  if (pos >= len) {
    if (width_out) *width_out = 0;
    return 0;
  }
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  // The common case, ASCII followed by ASCII or the end, needs no decoding at all.
  if (t[pos] < 0x80 && (pos + 1 == len || t[pos + 1] < 0x80)) {
    if (width_out) *width_out = om_cluster_is_control(t[pos]) ? 0 : 1;
    return 1;
  }
  size_t n;
  uint32_t base = om_cluster_decode(t, len, pos, &n);
  size_t end = pos + n;
  int width;
  bool wide = false;
  if (base < OM_FIRST_MARK) {
    width = om_cluster_is_control(base) ? 0 : 1;
  } else if (om_cluster_is_wide(base)) {
    width = 2;
    wide = true;
  } else {
    width = om_codepoint_is_combining(base) ? 0 : 1;
  }

  if (om_cluster_is_regional(base) && end < len) {
    size_t m;
    // Exactly two pair up, so a run of indicators forms flags from the left.
    if (om_cluster_is_regional(om_cluster_decode(t, len, end, &m))) end += m;
  }

  while (end < len) {
    if (t[end] < 0x80) break;
    uint32_t cp = om_cluster_decode(t, len, end, &n);
    if (n == 1 || cp < OM_FIRST_MARK) break;  // n == 1 here: an undecodable byte is never absorbed
    if (om_codepoint_is_combining(cp)) {
      end += n;
      if (cp == OM_EMOJI_PRESENTATION) wide = true;
      continue;
    }
    if (cp != OM_ZWJ) break;
    end += n;
    if (end == len) break;
    // Whatever follows a joiner is glued to it, even ASCII or a stray byte.
    (void)om_cluster_decode(t, len, end, &n);
    end += n;
    wide = true;
  }

  if (width_out) *width_out = wide ? 2 : width;
  return end - pos;
}

size_t om_utf8_prev_cluster_len(const char* text, size_t end) {
  // Boundaries exist only as seen from the start; end serves as the length, so the walk lands on
  // it exactly. Between two ASCII bytes lies a boundary all the same: a cluster runs on only over
  // bytes from 0x80 up, or over the one code point a joiner glues, which ends it there. So the
  // walk starts at the last such place before end, one step back on plain text.
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  size_t pos = 0;
  for (size_t p = end > 0 ? end - 1 : 0; p >= 1; --p) {
    if (t[p] < 0x80 && t[p - 1] < 0x80) {
      pos = p;
      break;
    }
  }
  while (pos < end) {
    size_t n = om_utf8_cluster_len_width(text, end, pos, nullptr);
    if (pos + n == end) return n;
    pos += n;
  }
  return 0;
}

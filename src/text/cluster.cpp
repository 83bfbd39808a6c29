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

constexpr uint32_t OM_REPLACEMENT = 0xFFFD;
constexpr uint32_t OM_ZWJ = 0x200D;
constexpr uint32_t OM_EMOJI_PRESENTATION = 0xFE0F;
constexpr uint32_t OM_FIRST_MARK = 0x0300;     // below this no code point is wide or zero width
constexpr unsigned OM_FIRST_MARK_LEAD = 0xCC;  // lead byte of U+0300

template <size_t N>
bool om_cluster_in_table(const om_codepoint_range (&ranges)[N], uint32_t cp) {
  size_t lo = 0;
  size_t hi = N;
  while (lo < hi) {  // first range whose last is not below cp
    size_t mid = lo + (hi - lo) / 2;
    if (ranges[mid].last < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < N && ranges[lo].first <= cp;
}

// One byte per block of 64 code points below U+20000 says whether the block is wholly or partly
// wide and wholly or partly zero width, so most code points are classed by that one load. A
// partly covered block has an entry of two 64-bit masks, one bit per code point, so it costs
// two loads more and no search; code points from U+20000 on search the tables.
constexpr uint32_t OM_BLOCK_LIMIT = 0x20000;
constexpr uint32_t OM_BLOCK_SHIFT = 6;
constexpr size_t OM_BLOCKS = OM_BLOCK_LIMIT >> OM_BLOCK_SHIFT;
constexpr uint64_t OM_BLOCK_FULL = ~uint64_t{0};
constexpr uint8_t OM_WIDE_ALL = 1;
constexpr uint8_t OM_WIDE_SOME = 2;
constexpr uint8_t OM_ZERO_ALL = 4;
constexpr uint8_t OM_ZERO_SOME = 8;

struct om_cluster_block_masks {
  uint64_t wide;
  uint64_t zero;
};

struct om_cluster_block_scan {
  om_cluster_block_masks masks[OM_BLOCKS];
};

template <size_t N>
constexpr void om_cluster_block_cover(om_cluster_block_scan& scan,
                                      uint64_t om_cluster_block_masks::*field,
                                      const om_codepoint_range (&ranges)[N]) {
  for (const om_codepoint_range& r : ranges) {
    if (r.first >= OM_BLOCK_LIMIT) continue;
    uint32_t last = r.last < OM_BLOCK_LIMIT ? r.last : OM_BLOCK_LIMIT - 1;
    for (uint32_t b = r.first >> OM_BLOCK_SHIFT; b <= last >> OM_BLOCK_SHIFT; ++b) {
      uint32_t lo = b << OM_BLOCK_SHIFT;
      uint32_t from = r.first > lo ? r.first - lo : 0;
      uint32_t to = last - lo < 63 ? last - lo : 63;
      uint64_t upto = to == 63 ? OM_BLOCK_FULL : (uint64_t{1} << (to + 1)) - 1;
      scan.masks[b].*field |= upto & ~((uint64_t{1} << from) - 1);
    }
  }
}

constexpr om_cluster_block_scan om_cluster_block_scan_build() {
  om_cluster_block_scan scan{};
  om_cluster_block_cover(scan, &om_cluster_block_masks::wide, om_wide_ranges);
  om_cluster_block_cover(scan, &om_cluster_block_masks::zero, om_zero_width_ranges);
  return scan;
}

constexpr bool om_cluster_block_partial(const om_cluster_block_masks& m) {
  return (m.wide != 0 && m.wide != OM_BLOCK_FULL) || (m.zero != 0 && m.zero != OM_BLOCK_FULL);
}

constexpr size_t om_cluster_block_partial_count() {
  om_cluster_block_scan scan = om_cluster_block_scan_build();
  size_t count = 0;
  for (const om_cluster_block_masks& m : scan.masks) count += om_cluster_block_partial(m);
  return count;
}

constexpr size_t OM_PARTIAL_BLOCKS = om_cluster_block_partial_count();
static_assert(OM_PARTIAL_BLOCKS <= 256, "a block's entry number is one byte");

struct om_cluster_block_table {
  uint8_t flags[OM_BLOCKS];
  uint8_t entry[OM_BLOCKS];  // of a partly covered block, in masks
  om_cluster_block_masks masks[OM_PARTIAL_BLOCKS];
};

constexpr uint8_t om_cluster_block_flag(uint64_t mask, uint8_t all, uint8_t some) {
  return mask == OM_BLOCK_FULL ? all : mask != 0 ? some : 0;
}

constexpr om_cluster_block_table om_cluster_block_build() {
  om_cluster_block_scan scan = om_cluster_block_scan_build();
  om_cluster_block_table table{};
  size_t next = 0;
  for (size_t b = 0; b < OM_BLOCKS; ++b) {
    const om_cluster_block_masks& m = scan.masks[b];
    table.flags[b] = static_cast<uint8_t>(om_cluster_block_flag(m.wide, OM_WIDE_ALL, OM_WIDE_SOME) |
                                          om_cluster_block_flag(m.zero, OM_ZERO_ALL, OM_ZERO_SOME));
    if (om_cluster_block_partial(m)) {
      table.entry[b] = static_cast<uint8_t>(next);
      table.masks[next++] = m;
    }
  }
  return table;
}

constexpr om_cluster_block_table om_cluster_blocks = om_cluster_block_build();

// One load for a uniform block, three for a partly covered one; past the blocks, the ranges.
template <size_t N>
[[gnu::always_inline]] inline bool om_cluster_in_class(uint32_t cp, uint8_t all, uint8_t some,
                                                       uint64_t om_cluster_block_masks::*bits,
                                                       const om_codepoint_range (&ranges)[N]) {
  if (cp < OM_BLOCK_LIMIT) {
    uint32_t b = cp >> OM_BLOCK_SHIFT;
    uint8_t f = om_cluster_blocks.flags[b];
    if (f & all) return true;
    if (!(f & some)) return false;
    return (om_cluster_blocks.masks[om_cluster_blocks.entry[b]].*bits >> (cp & 63)) & 1;
  }
  return om_cluster_in_table(ranges, cp);
}

[[gnu::always_inline]] inline bool om_cluster_is_wide(uint32_t cp) {
  return om_cluster_in_class(cp, OM_WIDE_ALL, OM_WIDE_SOME, &om_cluster_block_masks::wide,
                             om_wide_ranges);
}

// Combining marks and the invisible format characters: no column of their own, and they join
// the cluster before them.
[[gnu::always_inline]] inline bool om_cluster_is_zero_width(uint32_t cp) {
  return om_cluster_in_class(cp, OM_ZERO_ALL, OM_ZERO_SOME, &om_cluster_block_masks::zero,
                             om_zero_width_ranges);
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
[[gnu::always_inline]] inline uint32_t om_cluster_decode(const unsigned char* t, size_t len,
                                                         size_t i, size_t* n) {
  unsigned c = t[i];
  *n = 1;
  if (c < 0x80) return c;
  size_t room = len - i;
  if (c >= 0xC2 && c < 0xE0) {  // 0xC0 and 0xC1 only start overlong forms
    if (room < 2 || (t[i + 1] & 0xC0) != 0x80) return OM_REPLACEMENT;
    *n = 2;
    return ((c & 0x1F) << 6) | (t[i + 1] & 0x3F);
  }
  if ((c & 0xF0) == 0xE0) {
    // Each following byte is 10xxxxxx when all of them, with that bit flipped, stay below 0x40.
    if (room < 3 || ((t[i + 1] ^ 0x80) | (t[i + 2] ^ 0x80)) >= 0x40) return OM_REPLACEMENT;
    uint32_t cp = ((c & 0x0F) << 12) | ((t[i + 1] & 0x3F) << 6) | (t[i + 2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return OM_REPLACEMENT;
    *n = 3;
    return cp;
  }
  if ((c & 0xF8) == 0xF0) {
    if (room < 4 || ((t[i + 1] ^ 0x80) | (t[i + 2] ^ 0x80) | (t[i + 3] ^ 0x80)) >= 0x40) {
      return OM_REPLACEMENT;
    }
    uint32_t cp = ((c & 0x07) << 18) | ((t[i + 1] & 0x3F) << 12) | ((t[i + 2] & 0x3F) << 6) |
                  (t[i + 3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return OM_REPLACEMENT;
    *n = 4;
    return cp;
  }
  return OM_REPLACEMENT;  // a continuation byte, 0xC0, 0xC1, or 0xF8 to 0xFF
}

}  // namespace

size_t om_cluster_len_width(const char* text, size_t len, size_t pos, int* width_out) {
  if (pos >= len) {
    if (width_out) *width_out = 0;
    return 0;
  }
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  // A byte below 0xCC never extends a cluster: it is ASCII, a stray continuation byte, or the lead
  // of a code point below U+0300 or of a rejected sequence. So ASCII followed by such a byte or by
  // the end, the common case, needs no decoding at all.
  if (t[pos] < 0x80 && (pos + 1 == len || t[pos + 1] < OM_FIRST_MARK_LEAD)) {
    if (width_out) *width_out = t[pos] >= 0x20 && t[pos] != 0x7F;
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
    // Exactly two pair up, so a run of indicators forms flags from the left.
    if (om_cluster_is_regional(base) && end < len) {
      size_t m;
      if (om_cluster_is_regional(om_cluster_decode(t, len, end, &m))) end += m;
    }
  } else {
    width = om_cluster_is_zero_width(base) ? 0 : 1;
  }

  while (end < len && t[end] >= OM_FIRST_MARK_LEAD) {
    uint32_t cp = om_cluster_decode(t, len, end, &n);
    if (n == 1 || cp < OM_FIRST_MARK) break;  // n == 1 here: an undecodable byte is never absorbed
    if (cp == OM_ZWJ) {
      end += n;
      if (end == len) break;
      // Whatever follows a joiner is glued to it, even ASCII or a stray byte.
      (void)om_cluster_decode(t, len, end, &n);
      end += n;
      wide = true;
      continue;
    }
    if (cp == OM_EMOJI_PRESENTATION) {
      wide = true;
    } else if (!om_cluster_is_zero_width(cp)) {
      break;
    }
    end += n;
  }

  if (width_out) *width_out = wide ? 2 : width;
  return end - pos;
}

bool om_cluster_extends(const char* text, size_t len, size_t pos) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  if (t[pos] < OM_FIRST_MARK_LEAD) return false;
  size_t n;
  const uint32_t cp = om_cluster_decode(t, len, pos, &n);
  if (n == 1 || cp < OM_FIRST_MARK) return false;  // as the loop of om_cluster_len_width
  return cp == OM_ZWJ || cp == OM_EMOJI_PRESENTATION || om_cluster_is_zero_width(cp);
}

size_t om_cluster_prev_len(const char* text, size_t end) {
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
    size_t n = om_cluster_len_width(text, end, pos, nullptr);
    if (pos + n == end) return n;
    pos += n;
  }
  return 0;
}

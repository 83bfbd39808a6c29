// The cluster measure against a plain reference: the straightforward decode-and-scan form of the
// same rules, kept here so that the table-driven fast paths of the library can be checked
// against it over random texts and every code point.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

struct ref_range {
  uint32_t first;
  uint32_t last;
};

constexpr ref_range ref_wide[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3040, 0xA4CF}, {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
    {0x1F000, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

bool ref_is_wide(uint32_t cp) {
  for (const ref_range& r : ref_wide) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

bool ref_is_control(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool ref_is_regional(uint32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

uint32_t ref_decode(const unsigned char* t, size_t len, size_t i, size_t* n) {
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
    return 0xFFFD;
  }
  if (need > len - i) return 0xFFFD;
  for (size_t k = 1; k < need; ++k) {
    unsigned b = t[i + k];
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  *n = need;
  return cp;
}

size_t ref_cluster(const char* text, size_t len, size_t pos, int* width_out) {
  if (pos >= len) {
    *width_out = 0;
    return 0;
  }
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  size_t n;
  uint32_t base = ref_decode(t, len, pos, &n);
  size_t end = pos + n;
  int width;
  bool wide = false;
  if (base < 0x300) {
    width = ref_is_control(base) ? 0 : 1;
  } else if (ref_is_wide(base)) {
    width = 2;
    wide = true;
  } else {
    width = om_codepoint_is_combining(base) ? 0 : 1;
  }
  if (ref_is_regional(base) && end < len) {
    size_t m;
    if (ref_is_regional(ref_decode(t, len, end, &m))) end += m;
  }
  while (end < len) {
    if (t[end] < 0x80) break;
    uint32_t cp = ref_decode(t, len, end, &n);
    if (n == 1 || cp < 0x300) break;
    if (om_codepoint_is_combining(cp)) {
      end += n;
      if (cp == 0xFE0F) wide = true;
      continue;
    }
    if (cp != 0x200D) break;
    end += n;
    if (end == len) break;
    (void)ref_decode(t, len, end, &n);
    end += n;
    wide = true;
  }
  *width_out = wide ? 2 : width;
  return end - pos;
}

std::string encode(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Compares every position of text, held in a block of exactly its size.
void expect_same(const std::string& s) {
  std::vector<char> block(s.begin(), s.end());
  const char* text = block.data();
  for (size_t pos = 0; pos <= s.size(); ++pos) {
    int want_w = -1;
    int got_w = -1;
    size_t want = ref_cluster(text, s.size(), pos, &want_w);
    size_t got = om_utf8_cluster_len_width(text, s.size(), pos, &got_w);
    if (got != want || got_w != want_w) {
      std::string hex;
      for (unsigned char c : s) hex += testing::PrintToString(static_cast<unsigned>(c)) + " ";
      FAIL() << "at " << pos << " of [" << hex << "]: got " << got << "/" << got_w << ", want "
             << want << "/" << want_w;
    }
  }
}

TEST(ClusterDiff, EveryCodePointAloneAndInContext) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string c = encode(cp);
    expect_same(c);
    expect_same("a" + c + "a");
    expect_same(encode(0x4E00) + c + encode(0x301));
    if (HasFatalFailure()) return;
  }
}

TEST(ClusterDiff, RandomMixedTexts) {
  const std::vector<std::string> pieces = {"a",
                                           " ",
                                           "\n",
                                           "\t",
                                           "\x7f",
                                           "#",
                                           "1",
                                           encode(0x80),
                                           encode(0x9F),
                                           encode(0xE9),
                                           encode(0x2FF),
                                           encode(0x300),
                                           encode(0x301),
                                           encode(0x36F),
                                           encode(0x370),
                                           encode(0x483),
                                           encode(0x915),
                                           encode(0x93F),
                                           encode(0x94D),
                                           encode(0x1100),
                                           encode(0x115F),
                                           encode(0x1160),
                                           encode(0x1AB0),
                                           encode(0x200B),
                                           encode(0x200D),
                                           encode(0x200D),
                                           encode(0x20E3),
                                           encode(0x2329),
                                           encode(0x2764),
                                           encode(0x2E80),
                                           encode(0x302A),
                                           encode(0x303E),
                                           encode(0x303F),
                                           encode(0x3099),
                                           encode(0x4E00),
                                           encode(0x6587),
                                           encode(0xA4CF),
                                           encode(0xA4D0),
                                           encode(0xAC00),
                                           encode(0xD7A3),
                                           encode(0xD7A4),
                                           encode(0xFE0E),
                                           encode(0xFE0F),
                                           encode(0xFE0F),
                                           encode(0xFE20),
                                           encode(0xFFE6),
                                           encode(0xFFFD),
                                           encode(0x1F1E6),
                                           encode(0x1F1EB),
                                           encode(0x1F1F7),
                                           encode(0x1F1FF),
                                           encode(0x1F3FB),
                                           encode(0x1F44D),
                                           encode(0x1F468),
                                           encode(0x1F9FF),
                                           encode(0x1FA00),
                                           encode(0x1FA70),
                                           encode(0x1FAFF),
                                           encode(0x1E944),
                                           encode(0x20000),
                                           encode(0x3FFFD),
                                           encode(0x3FFFE),
                                           encode(0xE0020),
                                           encode(0xE0100),
                                           encode(0xE01EF),
                                           encode(0x10FFFF),
                                           "\x80",
                                           "\xbf",
                                           "\xc0\x80",
                                           "\xc1\xbf",
                                           "\xc3",
                                           "\xcc",
                                           "\xe2\x82",
                                           "\xed\xa0\x80",
                                           "\xf0\x9f",
                                           "\xf0\x80\x80\x80",
                                           "\xf4\x90\x80\x80",
                                           "\xf8",
                                           "\xff"};
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<size_t> count(1, 16);
  std::uniform_int_distribution<uint32_t> any_cp(0x80, 0x10FFFF);
  std::uniform_int_distribution<int> coin(0, 7);
  for (int i = 0; i < 300000; ++i) {
    std::string s;
    for (size_t k = count(rng); k > 0; --k) {
      if (coin(rng) == 0) {
        uint32_t cp = any_cp(rng);
        s += cp >= 0xD800 && cp <= 0xDFFF ? std::string("\xed\xb0\x80") : encode(cp);
      } else {
        s += pieces[pick(rng)];
      }
    }
    expect_same(s);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

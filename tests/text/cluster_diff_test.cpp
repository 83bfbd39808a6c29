// The cluster measure against a plain reference: the straightforward decode-and-scan form of the
// same rules, kept here so that the table-driven fast paths of the library can be checked
// against it over random texts and every code point.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/utf8.h"
#include "text/text.h"
#include "text/width_data.h"

namespace {

// The width classes straight from the Unicode data extracts, not from the library's tables.
bool ref_is_wide(uint32_t cp) {
  // Below 0x300 the answer is no whatever the data lists; ref_cluster gives such a base width 0 or
  // 1 by ref_is_control alone.
  return cp >= 0x300 && width_data::get().wide(cp);
}

bool ref_is_zero_width(uint32_t cp) {
  return cp >= 0x300 && width_data::get().zero_width(cp);
}

bool ref_is_control(uint32_t cp) {
  // The C0 codes, DEL and the C1 codes, which take no column.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool ref_is_regional(uint32_t cp) {
  // Regional indicators, two of which make a flag.
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// Decodes the code point at i, which must be below len. Malformed input gives U+FFFD with a length
// of 1, so a broken sequence is walked byte by byte. A real U+FFFD has length 3, which lets the
// caller tell them apart.
uint32_t ref_decode(const unsigned char* t, size_t len, size_t i, size_t* n) {
  unsigned c = t[i];
  *n = 1;
  if (c < 0x80) return c;
  size_t need;
  uint32_t cp;
  // The smallest value that needs this many bytes: "\xc0\x80" decodes to 0, below 0x80, and is
  // refused as overlong.
  uint32_t least;
  if ((c & 0xE0) == 0xC0) {
    need = 2, cp = c & 0x1F, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    need = 3, cp = c & 0x0F, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    need = 4, cp = c & 0x07, least = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up, starts nothing.
    return 0xFFFD;
  }
  // A sequence cut off by the end is refused before its missing bytes are read. As i is below len,
  // the subtraction cannot wrap.
  if (need > len - i) return 0xFFFD;
  for (size_t k = 1; k < need; ++k) {
    unsigned b = t[i + k];
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits: for "\xc3\xa9", 0x03 shifted by six is 0xC0, and 0x29
    // makes it 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  *n = need;
  return cp;
}

// Returns the byte length of the cluster at pos and stores its width. The base code point sets the
// width; the marks and joined code points after it lengthen the cluster, and U+FE0F or a completed
// join makes it two columns. At or past the end both results are 0.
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
    // A control still takes the marks that follow it: a newline and U+0301 make one cluster of 3
    // bytes with width 0.
    width = ref_is_control(base) ? 0 : 1;
  } else if (ref_is_wide(base)) {
    width = 2;
    wide = true;
  } else {
    width = ref_is_zero_width(base) ? 0 : 1;
  }
  // At most one more indicator is taken, so in a run of three the third begins a cluster of its
  // own. The width stays that of the first.
  if (ref_is_regional(base) && end < len) {
    size_t m;
    if (ref_is_regional(ref_decode(t, len, end, &m))) end += m;
  }
  while (end < len) {
    if (t[end] < 0x80) break;
    uint32_t cp = ref_decode(t, len, end, &n);
    // The byte here is 0x80 or above, so a length of 1 means malformed input, which never extends
    // a cluster.
    if (n == 1 || cp < 0x300) break;
    if (cp != 0x200D) {
      if (!ref_is_zero_width(cp)) break;
      end += n;
      // U+2764 and U+FE0F make 6 bytes and two columns, whatever the width of the base.
      if (cp == 0xFE0F) wide = true;
      continue;
    }
    end += n;
    // A joiner at the very end is kept but joins nothing, so the width stays: "a" and U+200D are 4
    // bytes, one column.
    if (end == len) break;
    (void)ref_decode(t, len, end, &n);
    // Whatever follows a joiner is taken, ASCII and malformed bytes included: "a", U+200D, "b" is
    // one cluster of 5 bytes and two columns.
    end += n;
    wide = true;
  }
  *width_out = wide ? 2 : width;
  return end - pos;
}

// Compares every position of text, held in a block of exactly its size.
void expect_same(const std::string& s) {
  // Unlike the string, the block has no NUL behind the text, so a read past the end leaves the
  // allocation, where a memory checker can see it.
  std::vector<char> block(s.begin(), s.end());
  const char* text = block.data();
  // Goes up to the size itself to compare the result at the end, and through the middle of code
  // points, where a cluster starts on a continuation byte.
  for (size_t pos = 0; pos <= s.size(); ++pos) {
    // No measure gives -1, so a call that leaves the width unset shows as a difference.
    int want_w = -1;
    int got_w = -1;
    size_t want = ref_cluster(text, s.size(), pos, &want_w);
    size_t got = om_cluster_len_width(text, s.size(), pos, &got_w);
    if (got != want || got_w != want_w) {
      std::string hex;
      for (unsigned char c : s) hex += testing::PrintToString(static_cast<unsigned>(c)) + " ";
      // FAIL returns from this helper only, so the tests ask HasFatalFailure to stop their own
      // loops.
      FAIL() << "at " << pos << " of [" << hex << "]: got " << got << "/" << got_w << ", want "
             << want << "/" << want_w;
    }
  }
}

TEST(ClusterDiff, EveryCodePointAloneAndInContext) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // test_utf8 would encode a surrogate as malformed bytes; the random test covers those.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string c = test_utf8(cp);
    expect_same(c);
    // Here the code point may extend an "a" or be a base before one; the next text puts it between
    // a wide base and a combining mark.
    expect_same("a" + c + "a");
    expect_same(test_utf8(0x4E00) + c + test_utf8(0x301));
    if (HasFatalFailure()) return;
  }
}

TEST(ClusterDiff, RandomMixedTexts) {
  // U+200D and U+FE0F are listed twice to double their chance. Broken pieces can also combine:
  // "\xc3" followed by "\x80" is a valid U+00C0.
  const std::vector<std::string> pieces = {"a",
                                           " ",
                                           "\n",
                                           "\t",
                                           "\x7f",
                                           "#",
                                           "1",
                                           test_utf8(0x80),
                                           test_utf8(0x9F),
                                           test_utf8(0xE9),
                                           test_utf8(0x2FF),
                                           test_utf8(0x300),
                                           test_utf8(0x301),
                                           test_utf8(0x36F),
                                           test_utf8(0x370),
                                           test_utf8(0x483),
                                           test_utf8(0x915),
                                           test_utf8(0x93F),
                                           test_utf8(0x94D),
                                           test_utf8(0x1100),
                                           test_utf8(0x115F),
                                           test_utf8(0x1160),
                                           test_utf8(0x1AB0),
                                           test_utf8(0x200B),
                                           test_utf8(0x200E),
                                           test_utf8(0x2066),
                                           test_utf8(0xFEFF),
                                           test_utf8(0x061C),
                                           test_utf8(0x0600),
                                           test_utf8(0x2705),
                                           test_utf8(0x26A1),
                                           test_utf8(0x1F321),
                                           test_utf8(0x1F3F4),
                                           test_utf8(0xE0067),
                                           test_utf8(0xE007F),
                                           test_utf8(0x200D),
                                           test_utf8(0x200D),
                                           test_utf8(0x20E3),
                                           test_utf8(0x2329),
                                           test_utf8(0x2764),
                                           test_utf8(0x2E80),
                                           test_utf8(0x302A),
                                           test_utf8(0x303E),
                                           test_utf8(0x303F),
                                           test_utf8(0x3099),
                                           test_utf8(0x4E00),
                                           test_utf8(0x6587),
                                           test_utf8(0xA4CF),
                                           test_utf8(0xA4D0),
                                           test_utf8(0xAC00),
                                           test_utf8(0xD7A3),
                                           test_utf8(0xD7A4),
                                           test_utf8(0xFE0E),
                                           test_utf8(0xFE0F),
                                           test_utf8(0xFE0F),
                                           test_utf8(0xFE20),
                                           test_utf8(0xFFE6),
                                           test_utf8(0xFFFD),
                                           test_utf8(0x1F1E6),
                                           test_utf8(0x1F1EB),
                                           test_utf8(0x1F1F7),
                                           test_utf8(0x1F1FF),
                                           test_utf8(0x1F3FB),
                                           test_utf8(0x1F44D),
                                           test_utf8(0x1F468),
                                           test_utf8(0x1F9FF),
                                           test_utf8(0x1FA00),
                                           test_utf8(0x1FA70),
                                           test_utf8(0x1FAFF),
                                           test_utf8(0x1E944),
                                           test_utf8(0x20000),
                                           test_utf8(0x3FFFD),
                                           test_utf8(0x3FFFE),
                                           test_utf8(0xE0020),
                                           test_utf8(0xE0100),
                                           test_utf8(0xE01EF),
                                           test_utf8(0x10FFFF),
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
  // The fixed seed lets a failing text come up again on the next run.
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<size_t> count(1, 16);
  std::uniform_int_distribution<uint32_t> any_cp(0x80, 0x10FFFF);
  std::uniform_int_distribution<int> coin(0, 7);
  for (int i = 0; i < 300000; ++i) {
    std::string s;
    for (size_t k = count(rng); k > 0; --k) {
      // About one piece in eight is a random code point instead of one from the list.
      if (coin(rng) == 0) {
        uint32_t cp = any_cp(rng);
        // A draw among the surrogates becomes the bytes of U+DC00, which the decoder must refuse
        // as three malformed bytes.
        s += cp >= 0xD800 && cp <= 0xDFFF ? std::string("\xed\xb0\x80") : test_utf8(cp);
      } else {
        s += pieces[pick(rng)];
      }
    }
    expect_same(s);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

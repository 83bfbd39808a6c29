// Grapheme clusters and display widths, and the width tables against the Unicode data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/utf8.h"
#include "text/text.h"
#include "text/width_data.h"

namespace {

using ::test_utf8;  // the single code point; this overload takes several

std::string test_utf8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t cp : cps) s += test_utf8(cp);
  return s;
}

// The bytes in a heap block of exactly their size, so that the sanitizer sees any overread.
struct exact_block {
  std::unique_ptr<char[]> bytes;
  size_t len;
  explicit exact_block(const std::string& s) : bytes(new char[s.size()]), len(s.size()) {
    memcpy(bytes.get(), s.data(), s.size());
  }
  const char* data() const { return bytes.get(); }
};

// Cluster lengths from the start, with the widths.
std::vector<std::pair<size_t, int>> walk(const char* text, size_t len) {
  std::vector<std::pair<size_t, int>> out;
  for (size_t pos = 0; pos < len;) {
    int w = -1;
    size_t n = om_cluster_len_width(text, len, pos, &w);
    if (n == 0 || n > len - pos) {
      ADD_FAILURE() << "cluster of " << n << " bytes at " << pos << " of " << len;
      break;
    }
    out.emplace_back(n, w);
    pos += n;
  }
  return out;
}

// A mark after a letter joins it and keeps the letter's width; a non-mark starts a new cluster.
struct Case {
  std::string text;
  size_t pos;
  size_t want_len;
  int want_width;
  std::string why;
};

Case joins(uint32_t mark) {
  char why[32];
  snprintf(why, sizeof why, "a U+%04X joins", mark);
  return {"a" + test_utf8(mark), 0, 1 + test_utf8(mark).size(), mark == 0xFE0F ? 2 : 1, why};
}

Case separate(uint32_t cp) {
  char why[32];
  snprintf(why, sizeof why, "a U+%04X is apart", cp);
  return {"a" + test_utf8(cp), 0, 1, 1, why};
}

TEST(Cluster, LengthAndWidth) {
  const std::string a_acute = test_utf8({'a', 0x301});
  const std::string man_woman_girl = test_utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
  std::vector<Case> cases = {
      {"", 0, 0, 0, "empty text"},
      {"ab", 2, 0, 0, "pos at len"},
      {"ab", 7, 0, 0, "pos past len"},
      {"ab", 0, 1, 1, "ASCII letter"},
      {"\t", 0, 1, 0, "tab is a control of width 0"},
      {"\n", 0, 1, 0, "newline is a control of width 0"},
      {"\x7f", 0, 1, 0, "DEL"},
      {test_utf8({'a', 0x301, 0x302}), 0, 5, 1, "a with two marks"},
      {test_utf8(0x301), 0, 2, 0, "a mark alone is a base of width 0"},
      {test_utf8({'\n', 0x301}), 0, 3, 0, "a control base takes its marks"},
      {test_utf8(0x4E00), 0, 3, 2, "CJK ideograph"},
      {test_utf8(0x302A), 0, 3, 2, "a wide combining mark alone"},
      {test_utf8(0x303E), 0, 3, 2, "last of the CJK symbols range"},
      {test_utf8(0x303F), 0, 3, 1, "U+303F is narrow"},
      {test_utf8({0x1F44D, 0x1F3FD}), 0, 4, 2, "thumbs up, then its skin tone apart"},
      {test_utf8({0x1F44D, 0x1F3FD}), 4, 4, 2, "the skin tone alone"},
      {test_utf8({0x1F1EB, 0x1F1F7}), 0, 8, 2, "flag"},
      {test_utf8({0x1F1EB, 0x1F1F7, 0x1F1EB}), 8, 4, 2, "third indicator starts a new cluster"},
      {test_utf8({0x1F1EB, 0x1F1F7, 0x1F1EB, 0x1F1F7}), 8, 8, 2, "flags pair from the left"},
      {test_utf8({0x1F1EB, 'a'}), 0, 4, 2, "single indicator"},
      {man_woman_girl, 0, 18, 2, "family joined by ZWJ"},
      {test_utf8({'a', 0x200D, 'b'}), 0, 5, 2, "ZWJ glues ASCII"},
      {test_utf8({'a', 0x200D, '\n'}), 0, 5, 2, "ZWJ glues a newline"},
      {test_utf8({'a', 0x200D}), 0, 4, 1, "ZWJ at the end"},
      {test_utf8({'a', 0x200D, 0x1F469, 0x301}), 0, 10, 2, "marks join after the follower"},
      {test_utf8({'a', 0x200D, 0x1F469, 0x1F3FB}), 0, 8, 2, "a modifier does not"},
      {test_utf8({'a', 0x200D, 0x1F469, 0x1F3FB}), 8, 4, 2, "the modifier alone"},
      {test_utf8({0x200D, 'a'}), 0, 3, 0, "ZWJ as a base is invisible and does not glue"},
      {test_utf8({0x200D, 0x1F469}), 3, 4, 2, "the emoji after a ZWJ base"},
      {test_utf8({'a', 0xFE0F}), 0, 4, 2, "emoji presentation widens"},
      {test_utf8(0x2764), 0, 3, 1, "heart"},
      {test_utf8({0x2764, 0xFE0F}), 0, 6, 2, "heart, emoji presentation"},
      {test_utf8({0x2764, 0xFE0E}), 0, 6, 1, "heart, text presentation"},
      {test_utf8(0xFE0F), 0, 3, 0, "U+FE0F as a base"},
      {test_utf8({0x301, 0xFE0F}), 0, 5, 2, "U+FE0F widens a mark base"},
      {test_utf8({'1', 0x20E3}), 0, 4, 1, "keycap"},
      {test_utf8({'#', 0xFE0F, 0x20E3}), 0, 7, 2, "emoji keycap"},
      {test_utf8({0x915, 0x94D, 0x937}), 0, 6, 1, "consonant with virama"},
      {test_utf8({0x915, 0x94D, 0x937}), 6, 3, 1, "the next consonant"},
      {test_utf8({0x915, 0x93F}), 0, 3, 1, "a spacing mark starts its own cluster"},
      {test_utf8({0x915, 0x93F}), 3, 3, 1, "the spacing mark"},
      {test_utf8({0x1100, 0x1161, 0x11A8}), 0, 3, 2, "leading jamo"},
      {test_utf8({0x1100, 0x1161, 0x11A8}), 3, 3, 1, "vowel jamo"},
      {test_utf8({0x1100, 0x1161, 0x11A8}), 6, 3, 1, "final jamo"},
      {test_utf8(0x80), 0, 2, 0, "U+0080 is a control"},
      {test_utf8(0x9F), 0, 2, 0, "U+009F is a control"},
      {test_utf8(0xA0), 0, 2, 1, "no-break space"},
      {test_utf8(0xAD), 0, 2, 1, "soft hyphen"},

      // Emoji presentation makes a code point wide, in the BMP too; a pictograph without it is
      // narrow until U+FE0F asks for the emoji form.
      {test_utf8(0x2705), 0, 3, 2, "check mark button"},
      {test_utf8(0x26A1), 0, 3, 2, "high voltage"},
      {test_utf8(0x2B50), 0, 3, 2, "star"},
      {test_utf8(0x231A), 0, 3, 2, "watch"},
      {test_utf8(0x1F321), 0, 4, 1, "thermometer"},
      {test_utf8(0x1F5A5), 0, 4, 1, "desktop computer"},
      {test_utf8({0x1F321, 0xFE0F}), 0, 7, 2, "thermometer, emoji presentation"},
      {test_utf8(0x1F170), 0, 4, 1, "negative squared A"},
      {test_utf8(0x1FA00), 0, 4, 1, "neutral chess symbol"},

      // Invisible format characters take no column and ride on the cluster before them, as
      // marks do; at the start they are a base of width 0. Visible ones keep their column.
      {test_utf8(0x200B), 0, 3, 0, "zero width space alone"},
      {test_utf8({0x200B, 'a'}), 0, 3, 0, "zero width space, then a letter apart"},
      {test_utf8({0x200B, 0x301}), 0, 5, 0, "a mark rides on a zero width space"},
      {test_utf8({0x4E00, 0x200B}), 0, 6, 2, "after a wide base"},
      {test_utf8({'a', 0x200B, 0x200D, 'b'}), 0, 8, 2, "a joiner after a format character"},
      {test_utf8({0xFEFF, 0xFEFF}), 0, 6, 0, "two byte order marks"},
      {test_utf8({0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F}), 0, 28, 2,
       "subdivision flag: tags complete it"},
      {test_utf8(0x600), 0, 2, 1, "Arabic number sign"},
      {test_utf8({0x600, 0x661}), 0, 2, 1, "a number sign before its digit"},

      // Undecodable bytes are one-byte clusters of width 1 and are never absorbed.
      {"\xff", 0, 1, 1, "0xFF"},
      {"\xf8\x88\x80\x80\x80", 0, 1, 1, "five-byte form"},
      {"\xc3", 0, 1, 1, "lone lead byte"},
      {"\xc3"
       "A",
       0, 1, 1, "lead byte before ASCII"},
      {"\xc0\x80", 0, 1, 1, "overlong NUL"},
      {"\xc0\x80", 1, 1, 1, "its continuation byte"},
      {"\xc1\xbf", 0, 1, 1, "overlong two-byte"},
      {"\xe0\x80\x80", 0, 1, 1, "overlong three-byte"},
      {"\xf0\x80\x80\x80", 0, 1, 1, "overlong four-byte"},
      {"\xed\xa0\x80", 0, 1, 1, "encoded high surrogate"},
      {"\xed\xbf\xbf", 0, 1, 1, "encoded low surrogate"},
      {"\xf4\x90\x80\x80", 0, 1, 1, "past U+10FFFF"},
      {"\xe2\x82", 0, 1, 1, "truncated at the end"},
      {"\xe2\x82", 1, 1, 1, "its continuation byte"},
      {"\x80" + test_utf8(0x301), 0, 3, 1, "stray continuation takes a mark"},
      {"a\xff", 0, 1, 1, "letter before a bad byte"},
      {"a\xcc", 0, 1, 1, "mark cut by len"},
      {"a\xcc", 1, 1, 1, "the cut mark byte"},
      {test_utf8({'a', 0x200D}) + "\xff", 0, 5, 2, "ZWJ glues a single bad byte"},
      {test_utf8({'a', 0x200D}) + "\xf0\x9f", 0, 5, 2, "ZWJ glues one byte of a cut emoji"},
      {test_utf8({'a', 0x200D}) + "\xf0\x9f", 5, 1, 1, "the rest is a byte of its own"},
      {test_utf8({0x1F1EB}) + "\xf0\x9f\x87", 0, 4, 2, "indicator before a cut indicator"},
  };

  // Combining marks, first and last of each telling range.
  for (uint32_t cp :
       {0x300u,  0x36Fu,   0x483u,   0x489u,  0x591u,  0x5BDu,  0x610u,   0x61Au,  0x64Bu,  0x65Fu,
        0x670u,  0xE31u,   0xE34u,   0xE3Au,  0xE47u,  0xE4Eu,  0x1DC0u,  0x1DFFu, 0x20D0u, 0x20E3u,
        0x20F1u, 0x20FFu,  0xFE20u,  0xFE2Fu, 0x302Au, 0x302Fu, 0x3099u,  0x309Au, 0xFE00u, 0xFE0Eu,
        0xFE0Fu, 0xE0100u, 0xE01EFu, 0x1AB0u, 0x1AFFu, 0x1734u, 0x11232u, 0x1171Eu}) {
    cases.push_back(joins(cp));
  }
  // Invisible format characters, first and last of each range.
  for (uint32_t cp : {0x61Cu,   0x180Eu,  0x200Bu,  0x200Cu,  0x200Eu,  0x200Fu, 0x202Au,
                      0x202Eu,  0x2060u,  0x2064u,  0x2066u,  0x206Fu,  0xFEFFu, 0x1BCA0u,
                      0x1BCA3u, 0x1D173u, 0x1D17Au, 0xE0001u, 0xE0020u, 0xE007Fu}) {
    cases.push_back(joins(cp));
  }
  // Apart: visible format characters, an unassigned default-ignorable, spacing marks, Hangul
  // jamo after the first, modifiers, and marks the table leaves out.
  for (uint32_t cp : {0x600u, 0x605u, 0x6DDu, 0x110BDu, 0x2065u, 0x903u, 0x93Eu, 0x940u, 0x1160u,
                      0x11FFu, 0x1F3FBu, 0x1F3FFu, 0x7FDu, 0x0897u, 0x1CF00u, 0x1E5EFu}) {
    cases.push_back(separate(cp));
  }
  cases.push_back({"a" + test_utf8(0xAD), 0, 1, 1, "a soft hyphen is apart"});
  cases.push_back({"a\xf4\x90\x80\x80", 0, 1, 1, "nothing past U+10FFFF joins"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    exact_block block(c.text);
    int width = -1;
    EXPECT_EQ(om_cluster_len_width(block.data(), block.len, c.pos, &width), c.want_len);
    EXPECT_EQ(width, c.want_width);
    EXPECT_EQ(om_cluster_len_width(block.data(), block.len, c.pos, nullptr), c.want_len);
  }
}

// Every code point from U+0300 on, alone and after a letter, against the Unicode data: a wide one
// is a cluster of two columns, a zero-width one a base of none that joins the letter (U+FE0F
// widening it), any other one column, apart from the letter.
TEST(Cluster, WidthsMatchTheUnicodeData) {
  const width_data& data = width_data::get();
  ASSERT_FALSE(HasFailure()) << "the extracts could not be read";
  EXPECT_EQ(data.combining.size(), 312u);
  int shown = 0;
  size_t wide = 0, zero = 0;
  for (uint32_t cp = 0x300; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const bool is_wide = data.wide(cp);
    const bool is_zero = data.zero_width(cp);
    wide += is_wide;
    zero += is_zero;
    const std::string alone = test_utf8(cp);
    const std::string after = "a" + alone;
    int w = -1, aw = -1;
    size_t n = om_cluster_len_width(alone.data(), alone.size(), 0, &w);
    size_t an = om_cluster_len_width(after.data(), after.size(), 0, &aw);
    const int want_w = is_wide ? 2 : is_zero ? 0 : 1;
    const size_t want_an = is_zero ? after.size() : 1;
    const int want_aw = is_zero && cp == 0xFE0F ? 2 : 1;
    if ((n != alone.size() || w != want_w || an != want_an || aw != want_aw) && shown++ < 20) {
      ADD_FAILURE() << "U+" << std::hex << std::uppercase << cp << std::dec << ": alone " << n
                    << " bytes, width " << w << " (want " << want_w << "); after a letter " << an
                    << " bytes, width " << aw << " (want " << want_an << ", " << want_aw << ")";
    }
  }
  EXPECT_EQ(shown, 0) << "code points whose width class differs from the data";
  // The classes are not empty by a misread: the sizes of Unicode 16.0.0's sets.
  EXPECT_EQ(wide, 182745u);
  EXPECT_EQ(zero, 2044u);
}

const std::vector<std::string>& mixed_texts() {
  static const std::vector<std::string> texts = {
      "plain ascii words\n",
      test_utf8({'e', 0x301, ' ', 0xE9, ' ', 'n', 0x303, 0x323}),
      test_utf8({0x4E2D, 0x6587, ' ', 0xAC00, 0x1100, 0x1161}),
      test_utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x1F44D, 0x1F3FD, 'x'}),
      test_utf8({0x1F1EB, 0x1F1F7, 0x1F1E9, 0x1F1EA, 0x1F1EF}),
      test_utf8({'#', 0xFE0F, 0x20E3, 0x2764, 0xFE0F, 0x915, 0x94D, 0x937, 0x93F}),
      test_utf8({'a', 0x200D, '\n', 0x200D, 0x200D, 0x301}),
      "\xff\x80\xcc\x81\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82" + test_utf8({'a', 0x200D}) +
          "\xf0",
  };
  return texts;
}

// Walking back with om_cluster_prev_len meets exactly the boundaries of the forward walk.
TEST(Cluster, PrevMatchesForwardWalk) {
  for (const std::string& s : mixed_texts()) {
    SCOPED_TRACE(s);
    exact_block block(s);
    std::vector<size_t> lengths;
    for (const auto& [n, w] : walk(block.data(), block.len)) lengths.push_back(n);
    std::vector<size_t> back;
    for (size_t end = block.len; end > 0;) {
      size_t n = om_cluster_prev_len(block.data(), end);
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, end);
      back.insert(back.begin(), n);
      end -= n;
    }
    EXPECT_EQ(back, lengths);
  }

  const std::string s = test_utf8({'a', 0x301, 'b'});
  exact_block block(s);
  const std::pair<size_t, size_t> ends[] = {{4, 1}, {3, 3}, {2, 1}, {1, 1}, {0, 0}};
  for (const auto& [end, want] : ends) {
    // A block of exactly end bytes: the function may look at nothing beyond end.
    exact_block cut(s.substr(0, end));
    EXPECT_EQ(om_cluster_prev_len(cut.data(), end), want) << "end " << end;
    EXPECT_EQ(om_cluster_prev_len(block.data(), end), want) << "end " << end;
  }
}

// The code point at a cluster's end goes on that cluster, once more text follows, exactly when
// om_cluster_extends says so, but after a joiner, which glues any code point, and between two
// regional indicators, which pair.
TEST(Cluster, ExtendsSaysWhatJoinsTheClusterBefore) {
  std::vector<std::string> texts = mixed_texts();
  texts.push_back(test_utf8({0x304B, 0x3099, 'a', 0x302A, 0x1F44D, 0x1F3FD, 0x2728, 0xFE0F, ' ',
                             0x301, 0x1F1EB, 0x1F1F7, 0x1F1EB, 0x200D, 0x200D, 'x', 0xE0100}));
  for (const std::string& s : texts) {
    exact_block block(s);
    const auto* u = reinterpret_cast<const unsigned char*>(block.data());
    for (size_t end = 1; end < block.len; ++end) {
      if ((u[end] & 0xc0) == 0x80) continue;  // text is typed a code point at a time
      SCOPED_TRACE(testing::Message() << s << " at " << end);
      const size_t at = end - om_cluster_prev_len(block.data(), end);  // the cluster cut at end
      const bool grows = om_cluster_len_width(block.data(), block.len, at, nullptr) > end - at;
      const bool after_joiner =
          end - at >= 4 && u[end - 3] == 0xe2 && u[end - 2] == 0x80 && u[end - 1] == 0x8d;
      const bool regional =
          end - at == 4 && u[at] == 0xf0 && u[at + 1] == 0x9f && u[at + 2] == 0x87;
      if (om_cluster_extends(block.data(), block.len, end)) {
        EXPECT_TRUE(grows);
      } else if (grows) {
        EXPECT_TRUE(after_joiner || regional);
      }
    }
  }
  const std::pair<std::string, bool> cases[] = {
      {test_utf8({'e', 0x301}), true},   {test_utf8({'e', 0xFE0F}), true},
      {test_utf8({'e', 0x200D}), true},  {test_utf8({'e', 0xE0100}), true},
      {test_utf8({'e', 0x3099}), true},  // wide alone
      {test_utf8({'e', 0x4E00}), false}, {test_utf8({'e', 0x1F3FD}), false},
      {test_utf8({'e', 'f'}), false},    {"e\xcc", false},  // cut short
      {test_utf8({'e', 0x2C0}), false},  {"e\x81", false},  // a stray byte
  };
  for (const auto& [text, goes_on] : cases) {
    exact_block block(text);
    EXPECT_EQ(om_cluster_extends(block.data(), block.len, 1), goes_on) << text;
  }
}

// Every text cut at every length, in a block of exactly that size: clusters cover it without
// gaps and never reach past the cut, and prev agrees with the forward walk at the cut.
TEST(Cluster, CutTextsStayWithinLength) {
  for (const std::string& s : mixed_texts()) {
    for (size_t len = 0; len <= s.size(); ++len) {
      SCOPED_TRACE(testing::Message() << s << " cut at " << len);
      exact_block cut(s.substr(0, len));
      size_t total = 0;
      size_t last = 0;
      for (const auto& [n, w] : walk(cut.data(), len)) {
        EXPECT_TRUE(w >= 0 && w <= 2);
        total += n;
        last = n;
      }
      EXPECT_EQ(total, len);
      EXPECT_EQ(om_cluster_prev_len(cut.data(), len), last);
    }
  }
}

}  // namespace

// Word motion over bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "support/scopes.h"
#include "text/text.h"

namespace {

struct Case {
  std::string text;
  size_t pos;
  size_t backward;
  size_t forward;
};

TEST(Word, BackwardAndForward) {
  const Case cases[] = {
      // Two three-letter words, one space between.
      {"abc def", 0, 0, 4},
      {"abc def", 1, 0, 4},
      {"abc def", 2, 0, 4},
      {"abc def", 3, 0, 4},
      {"abc def", 4, 0, 7},
      {"abc def", 5, 4, 7},
      {"abc def", 6, 4, 7},
      {"abc def", 7, 4, 7},
      // Whitespace of any length and kind is one step.
      {"abc \t\n\v\f\r def", 0, 0, 10},
      {"abc \t\n\v\f\r def", 3, 0, 10},
      {"abc \t\n\v\f\r def", 6, 0, 10},
      {"abc \t\n\v\f\r def", 10, 0, 13},
      {"abc \t\n\v\f\r def", 11, 10, 13},
      {"abc \t\n\v\f\r def", 13, 10, 13},
      {"abc\ndef", 4, 0, 7},
      {"abc\ndef", 7, 4, 7},
      // Whitespace only.
      {"  \t\n ", 0, 0, 5},
      {"  \t\n ", 2, 0, 5},
      {"  \t\n ", 5, 0, 5},
      // Leading whitespace.
      {"  abc", 5, 2, 5},
      {"  abc", 2, 0, 5},
      {"  abc", 1, 0, 2},
      // The result is a byte position, not a cluster boundary: it can split a space from its mark.
      {" \xcc\x81x", 0, 0, 1},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.pos);
    EXPECT_EQ(om_word_backward(c.text.data(), c.pos), c.backward);
    EXPECT_EQ(om_word_forward(c.text.data(), c.text.size(), c.pos), c.forward);
  }
}

// Word motion classifies only the six ASCII whitespace bytes, whatever locale the host has set: a
// locale that marks a byte from 0x80 up as space (0xA0 or 0x85 in a Latin-1 locale) would
// otherwise stop word motion inside a multi-byte character. Every byte is checked under each
// locale this machine offers.
TEST(Word, OnlyAsciiWhitespaceInAnyLocale) {
  test_locale_scope restore;
  std::vector<const char*> locales = {"C"};
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.ISO-8859-1", "en_US.iso88591",
                           "de_DE.ISO-8859-1", "de_DE.iso88591"}) {
    if (setlocale(LC_ALL, name)) locales.push_back(name);
  }
  for (const char* name : locales) {
    ASSERT_NE(setlocale(LC_ALL, name), nullptr);
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(testing::Message() << name << ", byte " << b);
      const char text[] = {'x', static_cast<char>(b), 'y'};
      const bool space = b == ' ' || (b >= '\t' && b <= '\r');
      EXPECT_EQ(om_word_forward(text, 3, 0), space ? 2u : 3u);
      EXPECT_EQ(om_word_backward(text, 3), space ? 2u : 0u);
    }
    const char* nbsp =
        "abc\xa0"
        "def";
    EXPECT_EQ(om_word_forward(nbsp, 7, 0), 7u) << name;
    EXPECT_EQ(om_word_backward("abc\x85"
                               "def",
                               7),
              0u)
        << name;
  }
}

}  // namespace

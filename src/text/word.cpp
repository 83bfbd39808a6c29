// Word boundaries for word motion and Ctrl-W.
#include "text/text.h"

namespace {

// Only the six ASCII whitespace bytes count, whatever locale the host has set: a locale that
// classifies bytes from 0x80 up as space would stop word motion inside a multi-byte character.
bool om_word_is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

size_t om_word_backward(const char* text, size_t pos) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  while (pos > 0 && om_word_is_space(t[pos - 1])) --pos;
  while (pos > 0 && !om_word_is_space(t[pos - 1])) --pos;
  return pos;
}

size_t om_word_forward(const char* text, size_t len, size_t pos) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  while (pos < len && !om_word_is_space(t[pos])) ++pos;
  while (pos < len && om_word_is_space(t[pos])) ++pos;
  return pos;
}

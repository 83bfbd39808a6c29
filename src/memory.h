// The allocation helpers every subsystem shares: capacity growth and string copies.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>

// The capacity that holds need: have doubled (from first when have is 0) until need fits; have
// itself when it does already. 0 when doubling would overflow, which the caller reports.
[[nodiscard]] inline size_t om_memory_grow(size_t have, size_t need, size_t first) {
  if (need <= have) return have;
  size_t cap = have ? have : first;
  while (cap < need) {
    if (cap > SIZE_MAX / 2) return 0;
    cap *= 2;
  }
  return cap;
}

// A malloc'd, NUL-terminated copy of the n bytes at text, or null when memory runs out.
[[nodiscard]] inline char* om_memory_copy(const char* text, size_t n) {
  auto* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) return nullptr;
  if (n) memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// The same for a string; null text copies as "".
[[nodiscard]] inline char* om_memory_strdup(const char* text) {
  return text ? om_memory_copy(text, strlen(text)) : om_memory_copy("", 0);
}

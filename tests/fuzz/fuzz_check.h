// What every fuzz target shares: a check that stops the run with the failed invariant named.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>

// A failed invariant aborts, so libFuzzer keeps the input that broke it as a crash file.
#define TEST_FUZZ_CHECK(cond)                                                      \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                     \
    }                                                                              \
  } while (0)

// Takes bytes from the front of a fuzz input to choose settings; zero once the input is used up.
struct test_fuzz_input {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

// The one clock every wait and every remembered moment is read against.
#pragma once

#include <time.h>

#include <cstdint>

// CLOCK_MONOTONIC in ms: a wall clock set back or forward must not stretch or cut a wait.
inline int64_t om_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Fault injection for the faults program: the program is linked with -Wl,--wrap for the calls
// below, so the library's own calls to them come here first and can be made to fail on cue.
#pragma once

#include <errno.h>

#include <cstddef>

enum test_fault_fn {
  TEST_FAULT_MALLOC,
  TEST_FAULT_REALLOC,
  TEST_FAULT_CALLOC,
  TEST_FAULT_WRITE,
  TEST_FAULT_READ,
  TEST_FAULT_POLL,
  TEST_FAULT_TCSETATTR,
  TEST_FAULT_TCGETATTR,
  TEST_FAULT_FCHMOD,
  TEST_FAULT_FN_COUNT,
};

enum test_fault_effect {
  TEST_FAULT_FAIL,   // -1 (null for the allocators) with errno set to err
  TEST_FAULT_ZERO,   // write and read: report 0 bytes
  TEST_FAULT_SHORT,  // write: pass one byte of the request on, and report that
};

struct test_fault_plan {
  int skip = 0;             // matching calls that pass before the first fault
  bool skip_short = false;  // write: the skipped calls pass one byte on each, not the whole
  int times = 1;            // faults in a row after that; -1: every later call
  test_fault_effect effect = TEST_FAULT_FAIL;
  int err = ENOMEM;
  int fd = -1;      // descriptor calls: only this descriptor counts; -1 any
  size_t size = 0;  // allocators: only requests of exactly this many bytes count; 0 any
};

// Called after each write that reached its descriptor, with what was written: a terminal that
// answers at once, before the write returns. Null for none; test_fault_disarm_all clears it.
void test_fault_after_write(void (*fn)(int fd, const void* bytes, size_t count));

// Arms one function; the others keep their plans. Counting starts afresh.
void test_fault_arm(test_fault_fn fn, const test_fault_plan& plan);
void test_fault_disarm_all();
int test_fault_calls(test_fault_fn fn);  // matching calls since it was armed
int test_fault_fired(test_fault_fn fn);  // faults injected since it was armed

// Disarms everything when it goes out of scope, whichever way the test leaves.
struct test_fault_scope {
  test_fault_scope() = default;
  test_fault_scope(test_fault_fn fn, const test_fault_plan& plan) { test_fault_arm(fn, plan); }
  test_fault_scope(const test_fault_scope&) = delete;
  test_fault_scope& operator=(const test_fault_scope&) = delete;
  ~test_fault_scope() { test_fault_disarm_all(); }
};

// The wrapped calls: each asks its plan whether this call fails, and otherwise passes through.
#include "faults.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

extern "C" {
// Decides, call by call, whether a wrapped C function fails or reaches the real one. Each __wrap_
// function passes its descriptor or byte count to test_fault_hit, which checks the plan in that
// function's slot, and turns the returned effect into its own result. The slots are shared by the
// whole process, so a plan must be armed before the code under test runs and disarmed after it.
void* __real_malloc(size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_calloc(size_t count, size_t size);
ssize_t __real_write(int fd, const void* bytes, size_t count);
ssize_t __real_read(int fd, void* bytes, size_t count);
int __real_poll(pollfd* fds, nfds_t count, int timeout);
int __real_tcsetattr(int fd, int action, const termios* t);
int __real_tcgetattr(int fd, termios* t);
int __real_fchmod(int fd, mode_t mode);
}

namespace {

struct test_fault_slot {
  std::atomic<bool> armed{false};
  std::atomic<int> calls{0};
  std::atomic<int> fired{0};
  test_fault_plan plan;
};

test_fault_slot test_fault_slots[TEST_FAULT_FN_COUNT];
std::atomic<void (*)(int, const void*, size_t)> test_fault_written{nullptr};

// The plan's effect when this call is to fail, or -1 when it passes.
int test_fault_hit(test_fault_fn fn, int fd = -1, size_t size = 0) {
  test_fault_slot& s = test_fault_slots[fn];
  if (!s.armed.load()) return -1;
  // Calls that don't match the plan leave before the counter moves, so they use up neither skip
  // nor times.
  if (s.plan.fd >= 0 && fd != s.plan.fd) return -1;
  if (s.plan.size && size != s.plan.size) return -1;
  // fetch_add returns the old value, so each matching call gets its own index from 0. With skip 2
  // and times 1, calls 0 and 1 pass, call 2 fails and call 3 passes again.
  int n = s.calls.fetch_add(1);
  if (n < s.plan.skip) return s.plan.skip_short ? TEST_FAULT_SHORT : -1;
  if (s.plan.times >= 0 && n >= s.plan.skip + s.plan.times) return -1;
  s.fired.fetch_add(1);
  errno = s.plan.err;
  return s.plan.effect;
}

}  // namespace

void test_fault_arm(test_fault_fn fn, const test_fault_plan& plan) {
  test_fault_slot& s = test_fault_slots[fn];
  // The plan itself is not atomic, so it is replaced while the slot is disarmed. Arming comes
  // last, so a call that sees it finds the new plan and zeroed counters.
  s.armed.store(false);
  s.plan = plan;
  s.calls.store(0);
  s.fired.store(0);
  s.armed.store(true);
}

void test_fault_disarm_all() {
  // Only the flag is cleared; the counters keep their values until the next arming.
  for (test_fault_slot& s : test_fault_slots) s.armed.store(false);
  test_fault_written.store(nullptr);
}

void test_fault_after_write(void (*fn)(int fd, const void* bytes, size_t count)) {
  test_fault_written.store(fn);
}

int test_fault_calls(test_fault_fn fn) {
  return test_fault_slots[fn].calls.load();
}

int test_fault_fired(test_fault_fn fn) {
  return test_fault_slots[fn].fired.load();
}

extern "C" {

void* __wrap_malloc(size_t size) {
  if (test_fault_hit(TEST_FAULT_MALLOC, -1, size) >= 0) return nullptr;
  return __real_malloc(size);
}

void* __wrap_realloc(void* block, size_t size) {
  if (test_fault_hit(TEST_FAULT_REALLOC, -1, size) >= 0) return nullptr;
  return __real_realloc(block, size);
}

void* __wrap_calloc(size_t count, size_t size) {
  if (test_fault_hit(TEST_FAULT_CALLOC, -1, count * size) >= 0) return nullptr;
  return __real_calloc(count, size);
}

ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
  switch (test_fault_hit(TEST_FAULT_WRITE, fd)) {
  case TEST_FAULT_FAIL:
    return -1;
  case TEST_FAULT_ZERO:
    return 0;
  case TEST_FAULT_SHORT:  // errno may have been set above; a write that succeeds leaves it alone
    return __real_write(fd, bytes, count < 1 ? count : 1);
  default: {
    const ssize_t n = __real_write(fd, bytes, count);
    // The hook gets n rather than count, so after a partial write it sees only the bytes that were
    // accepted.
    if (auto* after = test_fault_written.load(); after && n > 0) after(fd, bytes, n);
    return n;
  }
  }
}

ssize_t __wrap_read(int fd, void* bytes, size_t count) {
  switch (test_fault_hit(TEST_FAULT_READ, fd)) {
  case TEST_FAULT_FAIL:
    return -1;
  case TEST_FAULT_ZERO:
    return 0;
  default:
    return __real_read(fd, bytes, count);
  }
}

int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
  // Only the first descriptor is matched against the plan. An empty set gives -1, which no plan
  // that names a descriptor matches.
  if (test_fault_hit(TEST_FAULT_POLL, count ? fds[0].fd : -1) >= 0) return -1;
  return __real_poll(fds, count, timeout);
}

int __wrap_tcsetattr(int fd, int action, const termios* t) {
  if (test_fault_hit(TEST_FAULT_TCSETATTR, fd) >= 0) return -1;
  return __real_tcsetattr(fd, action, t);
}

int __wrap_tcgetattr(int fd, termios* t) {
  if (test_fault_hit(TEST_FAULT_TCGETATTR, fd) >= 0) return -1;
  return __real_tcgetattr(fd, t);
}

int __wrap_fchmod(int fd, mode_t mode) {
  if (test_fault_hit(TEST_FAULT_FCHMOD, fd) >= 0) return -1;
  return __real_fchmod(fd, mode);
}

}  // extern "C"

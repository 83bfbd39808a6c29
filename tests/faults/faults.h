// Fault injection for the faults program: the program is linked with -Wl,--wrap for the calls
// below, so the library's own calls to them come here first and can be made to fail on cue.
#pragma once

#include <errno.h>

#include <cstddef>

enum om_fault_fn {
  OM_FAULT_MALLOC,
  OM_FAULT_REALLOC,
  OM_FAULT_CALLOC,
  OM_FAULT_WRITE,
  OM_FAULT_READ,
  OM_FAULT_SELECT,
  OM_FAULT_POLL,
  OM_FAULT_FN_COUNT,
};

enum om_fault_effect {
  OM_FAULT_FAIL,   // -1 (null for the allocators) with errno set to err
  OM_FAULT_ZERO,   // write and read: report 0 bytes
  OM_FAULT_SHORT,  // write: pass one byte of the request on, and report that
};

struct om_fault_plan {
  int skip = 0;             // matching calls that pass before the first fault
  bool skip_short = false;  // write: the skipped calls pass one byte on each, not the whole
  int times = 1;            // faults in a row after that; -1: every later call
  om_fault_effect effect = OM_FAULT_FAIL;
  int err = ENOMEM;
  int fd = -1;      // descriptor calls: only this descriptor counts; -1 any
  size_t size = 0;  // allocators: only requests of exactly this many bytes count; 0 any
};

// Arms one function; the others keep their plans. Counting starts afresh.
void om_fault_arm(om_fault_fn fn, const om_fault_plan& plan);
void om_fault_disarm_all();
int om_fault_calls(om_fault_fn fn);  // matching calls since it was armed
int om_fault_fired(om_fault_fn fn);  // faults injected since it was armed

// Disarms everything when it goes out of scope, whichever way the test leaves.
struct om_fault_scope {
  om_fault_scope() = default;
  om_fault_scope(om_fault_fn fn, const om_fault_plan& plan) { om_fault_arm(fn, plan); }
  om_fault_scope(const om_fault_scope&) = delete;
  om_fault_scope& operator=(const om_fault_scope&) = delete;
  ~om_fault_scope() { om_fault_disarm_all(); }
};

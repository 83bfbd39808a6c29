// What a system call does when a signal interrupts it: the one policy, for every call but one.
#pragma once

#include <errno.h>

// Made again. A signal the host handles says nothing to the library, and a write, a mode switch
// or a read given up halfway would lose bytes or leave the terminal raw. The one call that is not
// repeated is the wait for a key (input/tty.cpp): there a signal is a tick, so that the driver
// serves what the handler asked for.
template <class Call>
inline auto om_retry(Call call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

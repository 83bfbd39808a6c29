/* The signal part of the examples: see leave_on_signal.h. */
#define _POSIX_C_SOURCE 200809L

#include "leave_on_signal.h"

#include <errno.h>
#include <signal.h>
#include <stddef.h>

static volatile sig_atomic_t caught; /* all a handler may safely write */

void leave_on_signal_record(int sig) {
  caught = sig;
}

int leave_on_signal_catch(const int* signals, int count) {
  struct sigaction action;
  int i;
  /* Every signal is looked at before any is caught, so that a refusal changes nothing. */
  for (i = 0; i < count; ++i) {
    struct sigaction old;
    if (sigaction(signals[i], NULL, &old) != 0) return -1; /* EINVAL: no such signal */
    if ((old.sa_flags & SA_SIGINFO) || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN &&
                                        old.sa_handler != leave_on_signal_record)) {
      errno = EEXIST;
      return -1;
    }
  }
  action.sa_handler = leave_on_signal_record;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (i = 0; i < count; ++i) {
    struct sigaction old;
    if (sigaction(signals[i], NULL, &old) != 0) return -1;
    if (old.sa_handler == SIG_IGN) continue;
    if (sigaction(signals[i], &action, NULL) != 0) return -1; /* EINVAL: SIGKILL, SIGSTOP */
  }
  return 0;
}

int leave_on_signal_caught(void) {
  return caught;
}

void leave_on_signal_tick(om_editor* editor) {
  if (caught) (void)om_cancel(editor); /* the read ends, restoring the terminal */
}

void leave_on_signal_raise(void) {
  struct sigaction action;
  int sig = caught;
  if (sig == 0) return;
  action.sa_handler = SIG_DFL;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  (void)sigaction(sig, &action, NULL);
  (void)raise(sig);
}

/* Leaving on a signal with the terminal as it was found, for a C or C++ host: an example to copy
 * into a program, built with the demo and the C example. It is not part of the library, which
 * installs no signal handler and keeps no global state: what a signal does to a process is the
 * program's choice.
 *
 * A signal handler may call nothing of the editor's, so the handler here only records the
 * signal. The program calls leave_on_signal_tick from its idle callback, which cancels the read
 * in progress within a tenth of a second; om_readline then returns NULL with the terminal
 * restored and the status OM_STATUS_CANCELLED. The program checks leave_on_signal_caught after
 * each read, leaves as it would anyway (saving its history, say) and ends with
 * leave_on_signal_raise, so that its parent sees which signal ended it. */
#ifndef LEAVE_ON_SIGNAL_H
#define LEAVE_ON_SIGNAL_H

#include <ombrel/vorododur.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Catches each of the count signals with a handler that records it, restarting the calls it
 * interrupts. A handler the program installed is never replaced: when one of the signals has
 * one, nothing changes and -1 comes back with errno EEXIST (such a program calls
 * leave_on_signal_record from its own handler instead). A signal the process ignores, as SIGHUP
 * under nohup, stays ignored. -1 with errno EINVAL when a signal cannot be caught; the
 * signals before it are caught then. 0 otherwise. */
int leave_on_signal_catch(const int* signals, int count);

/* Records sig as caught; safe in a signal handler. */
void leave_on_signal_record(int sig);

/* The last signal recorded, or 0. */
int leave_on_signal_caught(void);

/* From the idle callback: cancels the read in progress once a signal was recorded. */
void leave_on_signal_tick(om_editor* editor);

/* Ends the process as the recorded signal would have: its default action, raised again. Returns
 * only when no signal was recorded. */
void leave_on_signal_raise(void);

#ifdef __cplusplus
}
#endif

#endif /* LEAVE_ON_SIGNAL_H */

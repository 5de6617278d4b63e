// The signals that end a run, and how a run ends: its temporary files are
// removed first, then it ends as the signal would have ended it, so the
// status a shell or a scheduler sees is the signal's.
#ifndef INNERGLOW_TOOL_TERMINATING_SIGNALS_H
#define INNERGLOW_TOOL_TERMINATING_SIGNALS_H

#include <signal.h>

// Every signal whose default action ends the process and that can be
// caught: those a user, a shell or a batch scheduler sends (SIGTERM,
// SIGUSR1 for preemption, SIGXCPU at a CPU-time limit, ...) and those of a
// fault. SIGPIPE and SIGXFSZ are not among them: they are ignored, so the
// write that met them fails and is reported.
void FillTerminatingSignals(sigset_t *set);

// Catches the terminating signals whose action is the default one; a
// signal ignored when the tool starts (as nohup ignores SIGHUP) stays
// ignored, and one another part of the process handles stays with it.
// Ignores SIGPIPE and SIGXFSZ.
void CatchTerminatingSignals();

// Ends the run as the signal would, temporary files removed. Safe to call
// from a signal handler and from any thread.
[[noreturn]] void EndRunBySignal(int signal);

#endif

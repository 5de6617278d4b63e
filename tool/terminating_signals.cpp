// A run's temporary files are removed by RemovePendingTemporaryFiles, which
// only calls functions that are safe in a signal handler.
#include "tool/terminating_signals.h"

#include <unistd.h>

#include "tool/output_file.h"

namespace {

// The signals of the first kind in FillTerminatingSignals; the real-time
// ones are added by range.
constexpr int kTerminatingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGIO,  SIGPWR, SIGSYS,  SIGSTKFLT, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,    SIGSEGV, SIGTRAP,
};

void OnTerminatingSignal(int signal) { EndRunBySignal(signal); }

}  // namespace

void FillTerminatingSignals(sigset_t *set) {
    sigemptyset(set);
    for (int signal : kTerminatingSignals) sigaddset(set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(set, signal);
}

void CatchTerminatingSignals() {
    struct sigaction action = {};
    action.sa_handler = OnTerminatingSignal;
    // One cleanup at a time on a thread: the others wait for it.
    FillTerminatingSignals(&action.sa_mask);
    sigset_t all = action.sa_mask;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current;
        if (sigismember(&all, signal) != 1 || sigaction(signal, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO))
            sigaction(signal, &action, nullptr);
    }
    // A closed pipe or a file-size limit (ulimit -f) then fails the write
    // that meets it with EPIPE or EFBIG, which the run reports or ends on.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void EndRunBySignal(int signal) {
    RemovePendingTemporaryFiles();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    // In a handler the signal is blocked until it returns, and then ends
    // the process; elsewhere it ends it at once.
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    // Only when the signal could not end the process, as a last resort.
    _exit(128 + signal);
}

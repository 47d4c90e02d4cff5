// The signals that ask the tool to stop: every one whose default action
// ends the process, but SIGKILL and those of a crash (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS). Their list, the flag that their
// handler sets, and the taking of them for the life of a dump or a load.
// The command stops where its output is whole, tidies up and then ends by
// the same signal.
#pragma once

#include <signal.h>

#include <csignal>
#include <string>
#include <vector>

namespace real48tool {

// A signal that asks the tool to stop, 0 while none has come: its handler
// only records it here.
extern volatile std::sig_atomic_t stopSignal;

// The stop signals: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
// SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE, SIGIO, SIGPWR,
// SIGSTKFLT where there is one, and the real-time signals.
const std::vector<int>& stopSignals();

// The set of the stop signals, to block them or let them in.
sigset_t stopSignalSet();

// The name of a signal, as SIGTERM or SIGRTMIN+3.
std::string signalName(int signal);

// Takes the stop signals for the life of a command. A signal ignored when
// the tool started (nohup, trap '' INT) stays ignored. SIGXFSZ that the
// kernel sends for a write past the limit on a file's size (ulimit -f) is
// no stop: that write fails with EFBIG, a write error like a full disk.
class StopOnSignal {
   public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    static bool stopped() { return stopSignal != 0; }

    // Ends the process by the signal that came, as it would have without a handler.
    [[noreturn]] static void end();

   private:
    std::vector<struct sigaction> saved_;
};

}  // namespace real48tool

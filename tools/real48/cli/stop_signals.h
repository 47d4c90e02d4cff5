// The signals that ask the tool to stop (SIGINT, SIGTERM, SIGHUP): their
// list, the flag that their handler sets, and the taking of them for the
// life of a dump or a load. The command stops where its output is whole,
// tidies up and then ends by the same signal.
#pragma once

#include <signal.h>

#include <csignal>
#include <iterator>

namespace real48tool {

// A signal that asks the tool to stop, 0 while none has come: its handler
// only records it here.
extern volatile std::sig_atomic_t stopSignal;

inline constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The set of the stop signals, to block them or let them in.
sigset_t stopSignalSet();

// Takes the stop signals for the life of a command. A signal ignored when
// the tool started (nohup, trap '' INT) stays ignored.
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
    struct sigaction saved_[std::size(stopSignals)];
};

}  // namespace real48tool

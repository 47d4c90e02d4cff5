#include "cli/stop_signals.h"

#include <cstdlib>

namespace real48tool {

volatile std::sig_atomic_t stopSignal = 0;

namespace {

// The handler of the stop signals: it records the signal, and the command
// stops where its output is whole.
extern "C" void recordStop(int signal) { stopSignal = signal; }

}  // namespace

sigset_t stopSignalSet() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : stopSignals) sigaddset(&stops, signal);
    return stops;
}

StopOnSignal::StopOnSignal() {
    struct sigaction action {};
    action.sa_handler = recordStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked read returns to look at the signal
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        sigaction(stopSignals[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler != SIG_IGN) sigaction(stopSignals[i], &action, nullptr);
    }
}

StopOnSignal::~StopOnSignal() {
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        if (saved_[i].sa_handler != SIG_IGN) sigaction(stopSignals[i], &saved_[i], nullptr);
    }
}

void StopOnSignal::end() {
    const int signal = stopSignal;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace real48tool

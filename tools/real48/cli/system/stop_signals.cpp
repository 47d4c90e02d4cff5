#include "cli/system/stop_signals.h"

#include <unistd.h>

#include <cstdlib>

namespace real48tool {

volatile std::sig_atomic_t stopSignal = 0;

namespace {

struct Named {
    int signal;
    const char* name;
};

const Named namedStops[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
    {SIGALRM, "SIGALRM"},     {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGPIPE, "SIGPIPE"},
    {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};

// The process, to tell the SIGXFSZ of its own write past the size limit
// (which the kernel sends as from the process itself) from one sent by kill.
pid_t self = 0;

// The handler of the stop signals: it records the signal, and the command
// stops where its output is whole.
extern "C" void recordStop(int signal, siginfo_t* info, void*) {
    if (signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == self) return;
    stopSignal = signal;
}

}  // namespace

const std::vector<int>& stopSignals() {
    static const std::vector<int> signals = [] {
        std::vector<int> list;
        for (const Named& named : namedStops) list.push_back(named.signal);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) list.push_back(signal);
        return list;
    }();
    return signals;
}

std::string signalName(int signal) {
    for (const Named& named : namedStops) {
        if (named.signal == signal) return named.name;
    }
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    return "signal " + std::to_string(signal);
}

sigset_t stopSignalSet() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : stopSignals()) sigaddset(&stops, signal);
    return stops;
}

StopOnSignal::StopOnSignal() : saved_(stopSignals().size()) {
    self = getpid();
    struct sigaction action {};
    action.sa_sigaction = recordStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;  // no restart: a blocked read returns to look at the signal
    for (std::size_t i = 0; i < saved_.size(); ++i) {
        sigaction(stopSignals()[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler != SIG_IGN) sigaction(stopSignals()[i], &action, nullptr);
    }
}

StopOnSignal::~StopOnSignal() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
        if (saved_[i].sa_handler != SIG_IGN) sigaction(stopSignals()[i], &saved_[i], nullptr);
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

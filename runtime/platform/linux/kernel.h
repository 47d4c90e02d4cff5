// The kernel services under the Linux platform, each one thin call that gives
// its result or -errno. Two files provide them: kernel_direct.cpp makes the
// system calls itself (the instruction and the signal return are in one small
// file per architecture), kernel_libc.cpp goes through the C library's
// wrappers and serves any other machine. The build picks one.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace runtime::platform::kernel {

long write(int descriptor, const void* characters, std::size_t count);
long read(int descriptor, void* characters, std::size_t count);
// Whether the descriptor is a character device: false also when it cannot be told.
bool isCharacterDevice(int descriptor);
// A file relative to the working directory, as openat(2) opens it.
long openFile(const char* name, int flags, unsigned mode);
// A close-on-exec copy of the descriptor at the lowest number not below lowest.
long duplicateFrom(int descriptor, int lowest);
long close(int descriptor);
// Waits until the descriptor is ready for events (POLLIN, POLLOUT); no timeout.
void waitUntilReady(int descriptor, short events);
[[noreturn]] void exitProcess(int status);

// A signal's disposition, enough to put it back exactly as it was found:
// handler, flags, restorer and the mask of signals 1 to 64.
using Disposition = std::uintptr_t[4];
using SignalHandler = void (*)(int, siginfo_t*, void*);

// Fills saved whole, with zeros where the call fails.
void readDisposition(int signal, Disposition& saved);
void restoreDisposition(int signal, const Disposition& saved);
// The handler runs with the signal blocked, on the alternate signal stack
// where one is set, and gets the signal's information.
void catchSignal(int signal, SignalHandler handler);
// The stack that handlers caught on it run on, whatever room the
// interrupted code left on its own.
void setAlternateStack(void* stack, std::size_t size);
void ignoreSignal(int signal);
void defaultSignal(int signal);
// The mask of signals 1 to 64 with these set; a signal number of 0 or below stands for none.
constexpr std::uint64_t signalMask(std::initializer_list<int> signals) {
    std::uint64_t mask = 0;
    for (const int signal : signals) {
        if (signal > 0) mask |= std::uint64_t{1} << (signal - 1);
    }
    return mask;
}
// Lets the signals of the mask through again that a handler's entry blocked.
void unblockSignals(std::uint64_t mask);
// Holds the signals of the mask back: they stay pending until unblocked.
void blockSignals(std::uint64_t mask);
// Sends the signal to the process itself.
void raiseSignal(int signal);

}  // namespace runtime::platform::kernel

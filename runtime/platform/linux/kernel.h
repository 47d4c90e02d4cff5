// The kernel services under the Linux platform, each one thin call that gives
// its result or -errno. Two files provide them: kernel_direct.cpp makes the
// system calls itself (the instruction, the kernel's struct stat and the
// signal return are the architecture's: system_call.h, kernel_status.h and
// signal_return.cpp in x86_64/ or aarch64/), kernel_libc.cpp goes through
// the C library's wrappers and serves any other machine. The build picks one.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace runtime::platform::kernel {

long write(int descriptor, const void* characters, std::size_t count);
long read(int descriptor, void* characters, std::size_t count);
// The type bits of the descriptor's file (S_IFMT of its mode: S_IFCHR,
// S_IFREG, S_IFDIR...), 0 when it cannot be told.
unsigned fileType(int descriptor);
// The access mode the descriptor was opened with (O_RDONLY, O_WRONLY or
// O_RDWR), or -errno for a descriptor that is not open.
long accessMode(int descriptor);
// A file relative to the working directory, as openat(2) opens it.
long openFile(const char* name, int flags, unsigned mode);
// Removes the name of a file relative to the working directory.
long removeFile(const char* name);
// Cuts the descriptor's file to length 0.
long truncate(int descriptor);
// A close-on-exec copy of the descriptor at the lowest number not below lowest.
long duplicateFrom(int descriptor, int lowest);
long close(int descriptor);
// Waits until the descriptor is ready for events (POLLIN, POLLOUT); no timeout.
void waitUntilReady(int descriptor, short events);
[[noreturn]] void exitProcess(int status);

// Ends the process at start-up, before the program runs, where the system
// refused what the program needs (a sandbox may): the message, a text
// constant with its line end, on standard error, and status 127.
template <std::size_t Size>
[[noreturn]] void refuseStart(const char (&message)[Size]) {
    write(2, message, Size - 1);
    exitProcess(127);
}

// For the start-up, before anything with a protected frame may run: neither
// of these has one.
// Fills the bytes from the kernel's random source without waiting for it;
// the count filled or -errno.
long randomBytes(void* bytes, std::size_t count);
// Makes the pages from start (on a page's edge) on read-only.
long protectReadOnly(std::uintptr_t start, std::size_t length);

// Room of size bytes that starts at zero, private to the process; no memory
// is taken until a page is used. Its address, or -errno.
long mapZeroed(std::size_t size);
// Room for a stack of size bytes (a multiple of stackGuardSize) above a
// guard of stackGuardSize bytes that faults when touched; no memory is
// taken until a page is used. The address just past its top, or -errno.
inline constexpr std::size_t stackGuardSize = 64 * 1024;  // whole pages of any page size
long mapStack(std::size_t size);
// The soft limit of the main stack's size in bytes, unlimitedStack for none,
// or 0 where the system does not tell it (a sandbox may refuse the calls).
inline constexpr std::size_t unlimitedStack = ~std::size_t{0};
std::size_t stackLimit();

// A signal's disposition, enough to put it back exactly as it was found:
// handler, flags, restorer and the mask of signals 1 to 64.
using Disposition = std::uintptr_t[4];
using SignalHandler = void (*)(int, siginfo_t*, void*);

// Fills saved whole, with zeros where the call fails. Each of these that
// changes or reads a disposition is false where the system refused.
bool readDisposition(int signal, Disposition& saved);
void restoreDisposition(int signal, const Disposition& saved);
// The handler runs with the signal and those of the mask blocked, on the
// alternate signal stack where one is set, and gets the signal's
// information and the interrupted context.
bool catchSignal(int signal, SignalHandler handler, std::uint64_t mask);
// The stack that handlers caught on it run on, whatever room the
// interrupted code left on its own.
void setAlternateStack(void* stack, std::size_t size);
bool ignoreSignal(int signal);
void defaultSignal(int signal);
// The mask of signals 1 to 64 with these set; a signal number of 0 or below stands for none.
constexpr std::uint64_t signalMask(std::initializer_list<int> signals) {
    std::uint64_t mask = 0;
    for (const int signal : signals) {
        if (signal > 0) mask |= std::uint64_t{1} << (signal - 1);
    }
    return mask;
}
// Lets the signals of the mask through again. Each is false where the
// system refused the call (a sandbox may).
bool unblockSignals(std::uint64_t mask);
// Holds the signals of the mask back: they stay pending until unblocked.
bool blockSignals(std::uint64_t mask);
// Sends the signal to the process itself.
void raiseSignal(int signal);

}  // namespace runtime::platform::kernel

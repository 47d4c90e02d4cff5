// The kernel services through the C library's wrappers, for a machine that has
// no file of direct system calls here (and, when asked for, on one that has).
// Each wrapper's -1 and errno become -errno, as a system call gives them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/platform/linux/kernel.h"

namespace runtime::platform::kernel {

namespace {

// Takes the wrapper's value directly as its argument, so that no other call can change errno in
// between: a read that fails with EBADF (9) gives -9, and a count or descriptor passes unchanged.
long result(long value) { return value < 0 ? -errno : value; }

// The handler, flags, restorer and mask of signals 1 to 64 of an action.
void save(const struct sigaction& action, Disposition& saved) {
    saved[0] = reinterpret_cast<std::uintptr_t>(action.sa_handler);
    // Through unsigned, so that a flag in the top bit, as SA_RESETHAND is, does not spread its
    // sign over the upper half of the word.
    saved[1] = static_cast<std::uintptr_t>(static_cast<unsigned>(action.sa_flags));
    saved[2] = 0;
    saved[3] = 0;
    for (int signal = 1; signal <= 64; ++signal) {
        // Signal n is bit n - 1: SIGINT (2) sets 0x2. Comparing with 1 also leaves out a number
        // that the C library rejects with -1.
        if (sigismember(&action.sa_mask, signal) == 1) saved[3] |= std::uintptr_t{1} << (signal - 1);
    }
}

bool setAction(int signal, std::uintptr_t handler, int flags, std::uint64_t mask) {
    struct sigaction action {};
    // On Linux sa_handler and sa_sigaction share their storage, so this also sets a three-argument
    // handler when SA_SIGINFO is among the flags.
    action.sa_handler = reinterpret_cast<void (*)(int)>(handler);
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int blocked = 1; blocked <= 64; ++blocked) {
        if ((mask >> (blocked - 1)) & 1) sigaddset(&action.sa_mask, blocked);
    }
    return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

long write(int descriptor, const void* characters, std::size_t count) {
    return result(::write(descriptor, characters, count));
}

long read(int descriptor, void* characters, std::size_t count) { return result(::read(descriptor, characters, count)); }

// A failure gives 0, which equals none of the S_IF types, so a bad descriptor passes for no kind
// of file.
unsigned fileType(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// The modes are values and not bits: O_RDONLY is 0, so the answer must be compared whole, and only
// a negative one is an error.
long accessMode(int descriptor) {
    const long flags = result(fcntl(descriptor, F_GETFL));
    return flags < 0 ? flags : flags & O_ACCMODE;
}

long openFile(const char* name, int flags, unsigned mode) { return result(openat(AT_FDCWD, name, flags, mode)); }

long removeFile(const char* name) { return result(unlinkat(AT_FDCWD, name, 0)); }

long truncate(int descriptor) { return result(ftruncate(descriptor, 0)); }

// The copy needs its own close-on-exec flag, since a duplicate does not inherit it.
long duplicateFrom(int descriptor, int lowest) { return result(fcntl(descriptor, F_DUPFD_CLOEXEC, lowest)); }

long close(int descriptor) { return result(::close(descriptor)); }

// Waits without a time limit. The outcome is dropped because the callers simply repeat their read
// or write, which reports any error itself.
void waitUntilReady(int descriptor, short events) {
    pollfd ready{descriptor, events, 0};
    poll(&ready, 1, -1);
}

void exitProcess(int status) { _exit(status); }

// May give fewer bytes than asked, and -EAGAIN rather than a wait while the kernel's source is not
// yet ready.
long randomBytes(void* bytes, std::size_t count) { return result(getrandom(bytes, count, GRND_NONBLOCK)); }

long protectReadOnly(std::uintptr_t start, std::size_t length) {
    return result(mprotect(reinterpret_cast<void*>(start), length, PROT_READ));
}

namespace {
void* mapAnonymous(std::size_t size, int flags) {
    return mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | flags, -1, 0);
}
}  // namespace

long mapZeroed(std::size_t size) {
    void* base = mapAnonymous(size, 0);
    return base == MAP_FAILED ? -errno : reinterpret_cast<long>(base);
}

// The guard takes the lowest stackGuardSize bytes and the usable size lies above it. The result is
// the address just past the end, since the stack grows down.
long mapStack(std::size_t size) {
    void* base = mapAnonymous(size + stackGuardSize, MAP_STACK);
    if (base == MAP_FAILED) return -errno;
    if (mprotect(base, stackGuardSize, PROT_NONE) != 0) {
        // Kept before munmap, which may overwrite errno.
        const long error = -errno;
        munmap(base, size + stackGuardSize);
        return error;
    }
    return reinterpret_cast<long>(base) + static_cast<long>(size + stackGuardSize);
}

std::size_t stackLimit() {
    struct rlimit limit {};
    // The C library's getrlimit may make the newer call, prlimit64: where a
    // sandbox refuses that, the older one, on a machine that has it.
    if (getrlimit(RLIMIT_STACK, &limit) != 0) {
#if defined(SYS_getrlimit)
        // A 0 tells the caller that the limit is unknown; endingStackTop then takes 8 MiB.
        if (syscall(SYS_getrlimit, RLIMIT_STACK, &limit) != 0) return 0;
#else
        return 0;
#endif
    }
    return limit.rlim_cur == RLIM_INFINITY ? unlimitedStack : static_cast<std::size_t>(limit.rlim_cur);
}

bool readDisposition(int signal, Disposition& saved) {
    struct sigaction current {};
    const bool read = sigaction(signal, nullptr, &current) == 0;
    // Also after a failure: current is then still zero, so saved is filled whole either way.
    save(current, saved);
    return read;
}

void restoreDisposition(int signal, const Disposition& saved) {
    // The C library puts its own restorer back where the machine needs one.
    setAction(signal, saved[0], static_cast<int>(saved[1]), saved[3]);
}

bool catchSignal(int signal, SignalHandler handler, std::uint64_t mask) {
    // Without SA_RESTART a waiting read or write that is interrupted returns -EINTR, which the
    // callers' loops handle.
    return setAction(signal, reinterpret_cast<std::uintptr_t>(handler), SA_SIGINFO | SA_ONSTACK, mask);
}

void setAlternateStack(void* stack, std::size_t size) {
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = size;
    sigaltstack(&alternate, nullptr);
}

bool ignoreSignal(int signal) { return setAction(signal, reinterpret_cast<std::uintptr_t>(SIG_IGN), 0, 0); }

void defaultSignal(int signal) { setAction(signal, reinterpret_cast<std::uintptr_t>(SIG_DFL), 0, 0); }

namespace {
bool changeMask(int how, std::uint64_t mask) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal = 1; signal <= 64; ++signal) {
        if ((mask >> (signal - 1) & 1) != 0) sigaddset(&signals, signal);
    }
    return sigprocmask(how, &signals, nullptr) == 0;
}
}  // namespace

bool unblockSignals(std::uint64_t mask) { return changeMask(SIG_UNBLOCK, mask); }

bool blockSignals(std::uint64_t mask) { return changeMask(SIG_BLOCK, mask); }

// From inside a handler that blocks the signal, it stays pending and arrives when the handler
// returns.
void raiseSignal(int signal) { raise(signal); }

}  // namespace runtime::platform::kernel

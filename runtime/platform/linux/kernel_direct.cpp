// The kernel services through direct system calls. The calls go to the kernel
// rather than through the C library's wrappers: each wrapper is one more
// symbol for the dynamic loader to bind at start-up, and start-up is most of
// what these programs cost. Only the instruction, the signal return and the
// kernel's struct stat differ between architectures, each in the
// architecture's folder; the calls themselves are the ones every Linux
// architecture has (openat, ppoll, and no open or poll).
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>  // RLIMIT_STACK only
#include <sys/stat.h>      // the S_IF constants only: the kernel's struct stat is the architecture's
#include <sys/syscall.h>

#include <cstddef>

#include "runtime/platform/linux/kernel.h"

// The architecture's own, from its folder (<architecture>/), which the
// build puts on the include path.
#include "kernel_status.h"
#include "system_call.h"

// Where a signal handler returns to: the kernel's signal return, in
// <architecture>/signal_return.cpp.
extern "C" __attribute__((visibility("hidden"))) void runtimeSignalReturn();

namespace runtime::platform::kernel {

using arch::systemCall;

namespace {

template <typename Pointer>
long address(Pointer pointer) {
    return reinterpret_cast<long>(pointer);
}

// SA_RESTORER: the handler returns to runtimeSignalReturn, which x86-64
// requires and which on aarch64 replaces the vDSO's trampoline, so that the
// return is the same whatever maps the vDSO.
constexpr std::uintptr_t restorerFlag = 0x04000000;

// The kernel's struct sigaction on both architectures here. A machine whose
// kernel lays it out otherwise (mips, for one) takes the C library's path.
struct KernelAction {
    std::uintptr_t handler;
    std::uintptr_t flags;
    std::uintptr_t restorer;
    std::uint64_t mask;
};
static_assert(sizeof(KernelAction) == sizeof(Disposition));

bool setAction(int signal, const KernelAction* action, KernelAction* previous) {
    return systemCall(SYS_rt_sigaction, signal, address(action), address(previous), sizeof action->mask) == 0;
}

bool setHandler(int signal, std::uintptr_t handler, std::uintptr_t flags, std::uint64_t mask = 0) {
    const KernelAction action{handler, flags | restorerFlag, reinterpret_cast<std::uintptr_t>(runtimeSignalReturn),
                              mask};
    return setAction(signal, &action, nullptr);
}

}  // namespace

long write(int descriptor, const void* characters, std::size_t count) {
    return systemCall(SYS_write, descriptor, address(characters), static_cast<long>(count));
}

long read(int descriptor, void* characters, std::size_t count) {
    return systemCall(SYS_read, descriptor, address(characters), static_cast<long>(count));
}

unsigned fileType(int descriptor) {
    // Filled by the kernel, and read only when the call succeeded.
    arch::KernelStatus status;
    return systemCall(SYS_fstat, descriptor, address(&status)) == 0 ? status.mode & S_IFMT : 0;
}

long accessMode(int descriptor) {
    const long flags = systemCall(SYS_fcntl, descriptor, F_GETFL);
    return flags < 0 ? flags : flags & O_ACCMODE;
}

long openFile(const char* name, int flags, unsigned mode) {
    return systemCall(SYS_openat, AT_FDCWD, address(name), flags, mode);
}

long removeFile(const char* name) { return systemCall(SYS_unlinkat, AT_FDCWD, address(name), 0); }

long truncate(int descriptor) { return systemCall(SYS_ftruncate, descriptor, 0); }

long duplicateFrom(int descriptor, int lowest) { return systemCall(SYS_fcntl, descriptor, F_DUPFD_CLOEXEC, lowest); }

long close(int descriptor) { return systemCall(SYS_close, descriptor); }

void waitUntilReady(int descriptor, short events) {
    pollfd ready{descriptor, events, 0};
    systemCall(SYS_ppoll, address(&ready), 1, 0, 0, 0);
}

void exitProcess(int status) {
    for (;;) systemCall(SYS_exit_group, status);
}

__attribute__((no_stack_protector)) long randomBytes(void* bytes, std::size_t count) {
    return systemCall(SYS_getrandom, address(bytes), static_cast<long>(count), GRND_NONBLOCK);
}

__attribute__((no_stack_protector)) long protectReadOnly(std::uintptr_t start, std::size_t length) {
    return systemCall(SYS_mprotect, static_cast<long>(start), static_cast<long>(length), PROT_READ);
}

namespace {
long mapAnonymous(std::size_t size, long flags) {
    return systemCall(SYS_mmap, 0, static_cast<long>(size), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | flags, -1, 0);
}
}  // namespace

long mapZeroed(std::size_t size) { return mapAnonymous(size, 0); }

long mapStack(std::size_t size) {
    const long base = mapAnonymous(size + stackGuardSize, MAP_STACK);
    if (base < 0 && base > -4096) return base;
    const long guarded = systemCall(SYS_mprotect, base, static_cast<long>(stackGuardSize), PROT_NONE);
    if (guarded < 0) {
        systemCall(SYS_munmap, base, static_cast<long>(size + stackGuardSize));
        return guarded;
    }
    return base + static_cast<long>(size + stackGuardSize);
}

std::size_t stackLimit() {
    struct {
        std::uint64_t soft;
        std::uint64_t hard;
    } limit{};
    // Where a sandbox refuses prlimit64, the older call that both
    // architectures here have, with the same layout.
    if (systemCall(SYS_prlimit64, 0, RLIMIT_STACK, 0, address(&limit)) != 0 &&
        systemCall(SYS_getrlimit, RLIMIT_STACK, address(&limit)) != 0) {
        return 0;
    }
    return limit.soft == ~std::uint64_t{0} ? unlimitedStack : static_cast<std::size_t>(limit.soft);
}

bool readDisposition(int signal, Disposition& saved) {
    // The kernel writes its struct sigaction straight into saved, which has its layout.
    saved[0] = saved[1] = saved[2] = saved[3] = 0;
    return systemCall(SYS_rt_sigaction, signal, 0, address(&saved), sizeof(KernelAction::mask)) == 0;
}

void restoreDisposition(int signal, const Disposition& saved) {
    const KernelAction previous{saved[0], saved[1], saved[2], saved[3]};
    setAction(signal, &previous, nullptr);
}

bool catchSignal(int signal, SignalHandler handler, std::uint64_t mask) {
    return setHandler(signal, reinterpret_cast<std::uintptr_t>(handler), SA_SIGINFO | SA_ONSTACK, mask);
}

void setAlternateStack(void* stack, std::size_t size) {
    const stack_t alternate{stack, 0, size};
    systemCall(SYS_sigaltstack, address(&alternate), 0);
}

bool ignoreSignal(int signal) { return setHandler(signal, reinterpret_cast<std::uintptr_t>(SIG_IGN), 0); }

void defaultSignal(int signal) { setHandler(signal, reinterpret_cast<std::uintptr_t>(SIG_DFL), 0); }

namespace {
bool changeMask(int how, std::uint64_t mask) {
    return systemCall(SYS_rt_sigprocmask, how, address(&mask), 0, sizeof mask) == 0;
}
}  // namespace

bool unblockSignals(std::uint64_t mask) { return changeMask(SIG_UNBLOCK, mask); }

bool blockSignals(std::uint64_t mask) { return changeMask(SIG_BLOCK, mask); }

void raiseSignal(int signal) { systemCall(SYS_kill, systemCall(SYS_getpid), signal); }

}  // namespace runtime::platform::kernel

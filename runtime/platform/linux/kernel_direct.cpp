// The kernel services through direct system calls. The calls go to the kernel
// rather than through the C library's wrappers: each wrapper is one more
// symbol for the dynamic loader to bind at start-up, and start-up is most of
// what these programs cost. Only the instruction and the signal return differ
// between architectures; the calls themselves are the ones every Linux
// architecture has (openat, ppoll, and no open or poll).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "runtime/platform/linux/kernel.h"

#define RUNTIME_DEFINE_SIGNAL_RETURN
#if defined(__x86_64__)
#include "runtime/platform/linux/x86_64.h"
#elif defined(__aarch64__)
#include "runtime/platform/linux/aarch64.h"
#else
#error "no direct system calls for this architecture: configure with RUNTIME_LINUX_SYSCALLS=libc"
#endif

namespace runtime::platform::kernel {

using arch::systemCall;

namespace {

template <typename Pointer>
long address(Pointer pointer) {
    return reinterpret_cast<long>(pointer);
}

// The kernel's struct sigaction on both architectures here. A machine whose
// kernel lays it out otherwise (mips, for one) takes the C library's path.
struct KernelAction {
    std::uintptr_t handler;
    std::uintptr_t flags;
    std::uintptr_t restorer;
    std::uint64_t mask;
};
static_assert(sizeof(KernelAction) == sizeof(Disposition));

void setAction(int signal, const KernelAction* action, KernelAction* previous) {
    systemCall(SYS_rt_sigaction, signal, address(action), address(previous), sizeof action->mask);
}

void setHandler(int signal, std::uintptr_t handler, std::uintptr_t flags) {
    const KernelAction action{handler, flags | arch::restorerFlag,
                              reinterpret_cast<std::uintptr_t>(runtimeSignalReturn), 0};
    setAction(signal, &action, nullptr);
}

}  // namespace

long write(int descriptor, const void* characters, std::size_t count) {
    return systemCall(SYS_write, descriptor, address(characters), static_cast<long>(count));
}

long read(int descriptor, void* characters, std::size_t count) {
    return systemCall(SYS_read, descriptor, address(characters), static_cast<long>(count));
}

bool isCharacterDevice(int descriptor) {
    // Filled by the kernel, and read only when the call succeeded.
    struct stat status;
    return systemCall(SYS_fstat, descriptor, address(&status)) == 0 && S_ISCHR(status.st_mode);
}

long openFile(const char* name, int flags, unsigned mode) {
    return systemCall(SYS_openat, AT_FDCWD, address(name), flags, mode);
}

long duplicateFrom(int descriptor, int lowest) {
    return systemCall(SYS_fcntl, descriptor, F_DUPFD_CLOEXEC, lowest);
}

long close(int descriptor) { return systemCall(SYS_close, descriptor); }

void waitUntilReady(int descriptor, short events) {
    pollfd ready{descriptor, events, 0};
    systemCall(SYS_ppoll, address(&ready), 1, 0, 0, 0);
}

void exitProcess(int status) {
    for (;;) systemCall(SYS_exit_group, status);
}

void readDisposition(int signal, Disposition& saved) {
    // The kernel writes its struct sigaction straight into saved, which has its layout.
    saved[0] = saved[1] = saved[2] = saved[3] = 0;
    systemCall(SYS_rt_sigaction, signal, 0, address(&saved), sizeof(KernelAction::mask));
}

void restoreDisposition(int signal, const Disposition& saved) {
    const KernelAction previous{saved[0], saved[1], saved[2], saved[3]};
    setAction(signal, &previous, nullptr);
}

void catchSignal(int signal, SignalHandler handler) {
    setHandler(signal, reinterpret_cast<std::uintptr_t>(handler), SA_SIGINFO | SA_ONSTACK);
}

void setAlternateStack(void* stack, std::size_t size) {
    const stack_t alternate{stack, 0, size};
    systemCall(SYS_sigaltstack, address(&alternate), 0);
}

void ignoreSignal(int signal) { setHandler(signal, reinterpret_cast<std::uintptr_t>(SIG_IGN), 0); }

void defaultSignal(int signal) { setHandler(signal, reinterpret_cast<std::uintptr_t>(SIG_DFL), 0); }

namespace {
void changeMask(int how, std::uint64_t mask) { systemCall(SYS_rt_sigprocmask, how, address(&mask), 0, sizeof mask); }
}  // namespace

void unblockSignals(std::uint64_t mask) { changeMask(SIG_UNBLOCK, mask); }

void blockSignals(std::uint64_t mask) { changeMask(SIG_BLOCK, mask); }

void raiseSignal(int signal) { systemCall(SYS_kill, systemCall(SYS_getpid), signal); }

}  // namespace runtime::platform::kernel

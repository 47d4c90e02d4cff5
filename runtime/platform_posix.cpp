// The platform services on Linux. Every system call and every signal of the
// system is here. The calls go to the kernel directly rather than through
// the C library's wrappers: each wrapper is one more symbol for the dynamic
// loader to bind at start-up, and start-up is most of what these programs cost.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>

#include "platform.h"

extern "C" const char __ehdr_start[];  // the ELF header, where the loaded image begins

namespace runtime::platform {

namespace {

// A system call: the result, or -errno.
#if defined(__x86_64__)
long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    long result;
    register long fourth asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(fourth)
                 : "rcx", "r11", "memory");
    return result;
}
#else
#error "system calls are written for x86-64 only"
#endif

template <typename Pointer>
long address(Pointer pointer) {
    return reinterpret_cast<long>(pointer);
}

// The kernel's record of a signal's disposition.
struct KernelAction {
    std::uintptr_t handler;
    std::uintptr_t flags;
    std::uintptr_t restorer;
    std::uint64_t mask;
};
static_assert(sizeof(KernelAction) == sizeof(Vector::native[0]));

constexpr std::uintptr_t restorerFlag = 0x04000000;  // SA_RESTORER

}  // namespace

}  // namespace runtime::platform

// Where a signal handler returns to: the kernel's signal return.
extern "C" void runtimeSignalReturn();
asm(".text\n"
    ".p2align 4\n"
    ".type runtimeSignalReturn, @function\n"
    "runtimeSignalReturn:\n"
    "    mov $15, %eax\n"  // rt_sigreturn
    "    syscall\n"
    ".size runtimeSignalReturn, .-runtimeSignalReturn\n");

namespace runtime::platform {

namespace {

// The handler that the frame put on each interrupt number.
InterruptHandler handlers[256];

// The signals that stand for an interrupt: a divide fault, and Ctrl-C and
// Ctrl-\ as the two break keys.
struct SignalPair {
    int first;
    int second;
};

SignalPair signalsOf(std::uint8_t number) {
    switch (number) {
        case divideErrorInterrupt: return {SIGFPE, 0};
        case userBreakInterrupt: return {SIGINT, SIGQUIT};
        default: return {0, 0};
    }
}

void onSignal(int signal, siginfo_t* info, void*) {
    InterruptFrame frame{};
    std::uint8_t number = userBreakInterrupt;
    if (signal == SIGFPE) {
        number = divideErrorInterrupt;
        // Only a fault of the processor has a place in the code; a SIGFPE
        // sent by a process (si_code 0 or below) carries a process id there.
        if (info->si_code > 0) frame.resumeAddress = reinterpret_cast<CodeAddress>(info->si_addr);
    }
    const InterruptHandler handler = handlers[number];
    if (handler != nullptr) handler(frame);
}

void setAction(int signal, const KernelAction* action, KernelAction* previous) {
    systemCall(SYS_rt_sigaction, signal, address(action), address(previous), sizeof action->mask);
}

void saveSignal(int signal, std::uintptr_t (&native)[4]) {
    KernelAction current{};
    setAction(signal, nullptr, &current);
    native[0] = current.handler;
    native[1] = current.flags;
    native[2] = current.restorer;
    native[3] = current.mask;
}

void restoreSignal(int signal, const std::uintptr_t (&native)[4]) {
    const KernelAction previous{native[0], native[1], native[2], native[3]};
    setAction(signal, &previous, nullptr);
}

void catchSignal(int signal) {
    // A break key that the process was started to ignore stays ignored, as
    // for a background job; its saved disposition still goes back at the end.
    if (signal != SIGFPE) {
        KernelAction current{};
        setAction(signal, nullptr, &current);
        if (current.handler == reinterpret_cast<std::uintptr_t>(SIG_IGN)) return;
    }
    const KernelAction ours{reinterpret_cast<std::uintptr_t>(onSignal), SA_SIGINFO | restorerFlag,
                            reinterpret_cast<std::uintptr_t>(runtimeSignalReturn), 0};
    setAction(signal, &ours, nullptr);
}

void ignoreSignal(int signal) {
    const KernelAction ignored{reinterpret_cast<std::uintptr_t>(SIG_IGN), restorerFlag,
                               reinterpret_cast<std::uintptr_t>(runtimeSignalReturn), 0};
    setAction(signal, &ignored, nullptr);
}

std::uint16_t deviceFailure(std::uint8_t function, std::uint8_t deviceError) {
    const InterruptHandler handler = handlers[criticalErrorInterrupt];
    // Without the frame's handler there is nobody to ask: the call fails
    // as a general failure.
    if (handler == nullptr) return 0x1F;
    InterruptFrame frame{};
    frame.function = function;
    frame.deviceError = deviceError;
    return handler(frame);
}

bool isCharacterDeviceDescriptor(long descriptor) {
    struct stat status {};
    return systemCall(SYS_fstat, descriptor, address(&status)) == 0 && S_ISCHR(status.st_mode);
}

void waitUntilReady(std::uint16_t handle, short events) {
    pollfd ready{handle, events, 0};
    systemCall(SYS_poll, address(&ready), 1, -1);
}

}  // namespace

CodeAddress enterProgram() {
    ignoreSignal(SIGPIPE);
    ignoreSignal(SIGXFSZ);
    return reinterpret_cast<CodeAddress>(__ehdr_start);
}

void enableInterrupts() {
    const std::uint64_t interrupts = (1ull << (SIGFPE - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1));
    systemCall(SYS_rt_sigprocmask, SIG_UNBLOCK, address(&interrupts), 0, sizeof interrupts);
}

void readVector(std::uint8_t number, Vector& saved) {
    saved.handler = handlers[number];
    const SignalPair signals = signalsOf(number);
    if (signals.first != 0) saveSignal(signals.first, saved.native[0]);
    if (signals.second != 0) saveSignal(signals.second, saved.native[1]);
}

void installHandler(std::uint8_t number, InterruptHandler handler) {
    handlers[number] = handler;
    const SignalPair signals = signalsOf(number);
    if (signals.first != 0) catchSignal(signals.first);
    if (signals.second != 0) catchSignal(signals.second);
}

void restoreVector(std::uint8_t number, const Vector& saved) {
    const SignalPair signals = signalsOf(number);
    if (signals.first != 0) restoreSignal(signals.first, saved.native[0]);
    if (signals.second != 0) restoreSignal(signals.second, saved.native[1]);
    handlers[number] = saved.handler;
}

TransferResult writeHandle(std::uint16_t handle, const char* characters, std::uint16_t count) {
    std::uint16_t written = 0;
    while (written < count) {
        const long n = systemCall(SYS_write, handle, address(characters + written), count - written);
        if (n > 0) {
            written = static_cast<std::uint16_t>(written + n);
            continue;
        }
        if (n == 0) {
            // Nothing taken: a full disk for a file, a fault for a device.
            if (!isCharacterDeviceDescriptor(handle)) return {0, written};
            return {deviceFailure(writeFunction, writeFault), written};
        }
        switch (-n) {
            case EINTR: continue;
            case EAGAIN: waitUntilReady(handle, POLLOUT); continue;
            case EBADF: return {invalidHandle, written};
            case EACCES:
            case EPERM: return {accessDenied, written};
            case ENOSPC:
            case EFBIG:
            case EDQUOT:
                // A full disk takes fewer characters than asked; only a device fails.
                if (!isCharacterDeviceDescriptor(handle)) return {0, written};
                return {deviceFailure(writeFunction, writeFault), written};
            case EIO:
            case EPIPE:
            case ENXIO: return {deviceFailure(writeFunction, writeFault), written};
            default: return {deviceFailure(writeFunction, generalFailure), written};
        }
    }
    return {0, written};
}

TransferResult readHandle(std::uint16_t handle, char* characters, std::uint16_t count) {
    for (;;) {
        const long n = systemCall(SYS_read, handle, address(characters), count);
        if (n >= 0) return {0, static_cast<std::uint16_t>(n)};
        switch (-n) {
            case EINTR: continue;
            case EAGAIN: waitUntilReady(handle, POLLIN); continue;
            case EBADF: return {invalidHandle, 0};
            case EACCES:
            case EPERM: return {accessDenied, 0};
            case EIO: return {deviceFailure(readFunction, readFault), 0};
            default: return {deviceFailure(readFunction, generalFailure), 0};
        }
    }
}

bool isCharacterDevice(std::uint16_t handle) { return isCharacterDeviceDescriptor(handle); }

OpenResult openFile(const char* name, bool forWriting) {
    const long flags = forWriting ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    long descriptor;
    do {
        descriptor = systemCall(SYS_openat, AT_FDCWD, address(name), flags, 0666);
    } while (descriptor == -EINTR);
    if (descriptor < 0) {
        switch (-descriptor) {
            case ENOENT: return {forWriting ? pathNotFound : fileNotFound, 0};
            case ENOTDIR:
            case ENAMETOOLONG: return {pathNotFound, 0};
            case EMFILE:
            case ENFILE: return {tooManyOpenFiles, 0};
            default: return {accessDenied, 0};
        }
    }
    // Handles 0 to 4 are the standard ones, which a channel never closes.
    if (descriptor <= 4) {
        const long moved = systemCall(SYS_fcntl, descriptor, F_DUPFD_CLOEXEC, 5);
        systemCall(SYS_close, descriptor);
        if (moved < 0) return {tooManyOpenFiles, 0};
        descriptor = moved;
    }
    if (descriptor > 0xFFFF) {
        systemCall(SYS_close, descriptor);
        return {tooManyOpenFiles, 0};
    }
    return {0, static_cast<std::uint16_t>(descriptor)};
}

std::uint16_t closeHandle(std::uint16_t handle) {
    const long result = systemCall(SYS_close, handle);
    switch (-result) {
        case 0:
        case EINTR: return 0;  // the descriptor is released all the same
        case EBADF: return invalidHandle;
        default: return deviceFailure(closeFunction, writeFault);
    }
}

void writeCharacter(char character) {
    while (systemCall(SYS_write, 1, address(&character), 1) == -EINTR) {
    }
}

void queryVerify() {}

void endProcess(std::uint8_t status) {
    for (;;) systemCall(SYS_exit_group, status);
}

}  // namespace runtime::platform

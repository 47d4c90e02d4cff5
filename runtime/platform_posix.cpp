// The platform services on Linux. Every system call and every signal of the
// system is here.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.h"

extern "C" const char __ehdr_start[];  // the ELF header, where the loaded image begins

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
        frame.resumeAddress = reinterpret_cast<CodeAddress>(info->si_addr);
    }
    const InterruptHandler handler = handlers[number];
    if (handler != nullptr) handler(frame);
}

void saveSignal(int signal, std::uintptr_t (&native)[3]) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    native[0] = (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<std::uintptr_t>(current.sa_sigaction)
                                                     : reinterpret_cast<std::uintptr_t>(current.sa_handler);
    native[1] = static_cast<std::uintptr_t>(static_cast<unsigned>(current.sa_flags));
    static_assert(sizeof(native[2]) >= 8);
    std::memcpy(&native[2], &current.sa_mask, 8);  // the kernel's signal set is 64 bits
}

void restoreSignal(int signal, const std::uintptr_t (&native)[3]) {
    struct sigaction previous {};
    previous.sa_flags = static_cast<int>(native[1]);
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction = reinterpret_cast<void (*)(int, siginfo_t*, void*)>(native[0]);
    } else {
        previous.sa_handler = reinterpret_cast<void (*)(int)>(native[0]);
    }
    std::memcpy(&previous.sa_mask, &native[2], 8);
    sigaction(signal, &previous, nullptr);
}

void catchSignal(int signal) {
    struct sigaction ours {};
    ours.sa_sigaction = onSignal;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    sigaction(signal, &ours, nullptr);
}

void ignoreSignal(int signal) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    sigaction(signal, &ignored, nullptr);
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

bool isCharacterDeviceDescriptor(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

CodeAddress enterProgram() {
    ignoreSignal(SIGPIPE);
    ignoreSignal(SIGXFSZ);
    return reinterpret_cast<CodeAddress>(__ehdr_start);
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
        const ssize_t n = write(handle, characters + written, count - written);
        if (n > 0) {
            written = static_cast<std::uint16_t>(written + n);
            continue;
        }
        if (n == 0) return {0, written};
        switch (errno) {
            case EINTR: continue;
            case EAGAIN: {
                pollfd ready{handle, POLLOUT, 0};
                poll(&ready, 1, -1);
                continue;
            }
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
        const ssize_t n = read(handle, characters, count);
        if (n >= 0) return {0, static_cast<std::uint16_t>(n)};
        switch (errno) {
            case EINTR: continue;
            case EAGAIN: {
                pollfd ready{handle, POLLIN, 0};
                poll(&ready, 1, -1);
                continue;
            }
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
    const int flags = forWriting ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    int descriptor;
    do {
        descriptor = open(name, flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        switch (errno) {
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
        const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 5);
        close(descriptor);
        if (moved < 0) return {tooManyOpenFiles, 0};
        descriptor = moved;
    }
    if (descriptor > 0xFFFF) {
        close(descriptor);
        return {tooManyOpenFiles, 0};
    }
    return {0, static_cast<std::uint16_t>(descriptor)};
}

std::uint16_t closeHandle(std::uint16_t handle) {
    if (close(handle) == 0) return 0;
    switch (errno) {
        case EBADF: return invalidHandle;
        case EINTR: return 0;  // the descriptor is released all the same
        default: return deviceFailure(closeFunction, writeFault);
    }
}

void writeCharacter(char character) {
    while (write(1, &character, 1) < 0 && errno == EINTR) {
    }
}

void queryVerify() {}

void endProcess(std::uint8_t status) { _exit(status); }

}  // namespace runtime::platform

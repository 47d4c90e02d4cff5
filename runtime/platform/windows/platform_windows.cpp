// The platform services on Windows. Every call of the system and every
// handler that the system runs is here; KERNEL32 is the only library used.
//
// A user break arrives on a thread that the system starts for the console
// event, while the program's own thread goes on. The break is therefore
// handled with the program's thread held still: the frame's handler looks at
// the break hold while nothing else runs, and either leaves the break pending
// for the channel operation under way, or runs the end sequence itself while
// the program's thread stays suspended until the process ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "runtime/platform.h"
#include "runtime/platform/windows/write_errors.h"

namespace runtime::platform {

namespace {

// The handler that the frame put on each interrupt number.
InterruptHandler handlers[256];

// Handles 0 to 4 are the standard ones; a named file gets a number from 5 on,
// an index into this table of the system's handles.
constexpr std::uint16_t firstFileHandle = 5;
constexpr std::uint16_t fileHandleCount = 16;
HANDLE fileHandles[fileHandleCount];

HANDLE systemHandle(std::uint16_t handle) {
    switch (handle) {
        case 0: return GetStdHandle(STD_INPUT_HANDLE);
        case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return GetStdHandle(STD_ERROR_HANDLE);
        default: break;
    }
    if (handle < firstFileHandle || handle >= firstFileHandle + fileHandleCount) return nullptr;
    return fileHandles[handle - firstFileHandle];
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

bool isCharacterDeviceHandle(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_CHAR; }

static_assert(windows::errorWriteProtect == ERROR_WRITE_PROTECT && windows::errorGeneralFailure == ERROR_GEN_FAILURE);
static_assert(windows::errorDiskFull == ERROR_DISK_FULL && windows::errorHandleDiskFull == ERROR_HANDLE_DISK_FULL &&
              windows::errorFileTooLarge == ERROR_FILE_TOO_LARGE);
static_assert(windows::errorBrokenPipe == ERROR_BROKEN_PIPE && windows::errorNoData == ERROR_NO_DATA &&
              windows::errorPipeNotConnected == ERROR_PIPE_NOT_CONNECTED);
static_assert(windows::writeFaultDevice == writeFault && windows::generalFailureDevice == generalFailure);

std::uint16_t writeError(HANDLE handle, DWORD error) {
    using Kind = windows::WriteFailure::Kind;
    const windows::WriteFailure failure = windows::classifyWriteError(error, isCharacterDeviceHandle(handle));
    switch (failure.kind) {
        case Kind::code: return failure.value;
        case Kind::shortCount: return 0;
        case Kind::deviceError: break;
    }
    return deviceFailure(writeFunction, static_cast<std::uint8_t>(failure.value));
}

bool isDeviceError(DWORD error) { return error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE; }

std::uint16_t readError(DWORD error) {
    switch (error) {
        case ERROR_INVALID_HANDLE: return invalidHandle;
        case ERROR_ACCESS_DENIED: return accessDenied;
        default:
            if (isDeviceError(error)) {
                return deviceFailure(readFunction, static_cast<std::uint8_t>(error - ERROR_WRITE_PROTECT));
            }
            return deviceFailure(readFunction, generalFailure);
    }
}

// The program's own thread, which a user break holds still.
HANDLE programThread;
// Where the program's image lies in memory.
CodeAddress imageStart;
CodeAddress imageEnd;
// Taken by the one break being handled; a break that comes meanwhile waits.
volatile LONG breakBusy;
// Set while the program's thread is in a service that a channel operation
// calls, which the frame's break hold covers.
volatile bool inChannelService;

// Marks the program's thread as inside a channel's service for its lifetime.
class ChannelService {
public:
    ChannelService() { inChannelService = true; }
    ~ChannelService() { inChannelService = false; }
    ChannelService(const ChannelService&) = delete;
    ChannelService& operator=(const ChannelService&) = delete;
};

// Whether the frame's break handler may run now, with the program's thread
// suspended: when the thread runs the program's own code, or is in a channel's
// service (where the handler only leaves the break pending). Elsewhere the
// thread is in a call of the system made at start-up or at the end, which may
// hold locks that the end sequence needs.
bool mayTakeBreak(HANDLE thread) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    // Also waits until the suspension has taken effect.
    if (!GetThreadContext(thread, &context)) return false;
    return inChannelService || (context.Rip >= imageStart && context.Rip < imageEnd);
}

BOOL WINAPI onControlEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    while (InterlockedExchange(&breakBusy, 1) != 0) Sleep(1);
    for (;;) {
        if (SuspendThread(programThread) == static_cast<DWORD>(-1)) break;
        const InterruptHandler handler = handlers[userBreakInterrupt];
        // The frame has put its vectors back and is ending: the break is too late.
        if (handler == nullptr) {
            ResumeThread(programThread);
            break;
        }
        if (mayTakeBreak(programThread)) {
            // Returns when a channel operation is under way, which ends the
            // program itself when it finishes; otherwise ends the process.
            handler(InterruptFrame{});
            ResumeThread(programThread);
            break;
        }
        ResumeThread(programThread);
        Sleep(1);
    }
    InterlockedExchange(&breakBusy, 0);
    // Handled: the system's own action, the end of the process, must not follow.
    return TRUE;
}

LONG WINAPI onException(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_INT_DIVIDE_BY_ZERO && code != EXCEPTION_INT_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    const InterruptHandler handler = handlers[divideErrorInterrupt];
    if (handler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    InterruptFrame frame{};
    // A divide fault resumes at the division itself.
    frame.resumeAddress = reinterpret_cast<CodeAddress>(exception->ExceptionRecord->ExceptionAddress);
    handler(frame);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The system hooks behind the interrupts: whether each is in place, and the
// registration of the exception handler.
bool controlHandlerSet;
void* exceptionHandler;

bool hookSet(std::uint8_t number) {
    switch (number) {
        case divideErrorInterrupt: return exceptionHandler != nullptr;
        case userBreakInterrupt: return controlHandlerSet;
        default: return false;
    }
}

void setHook(std::uint8_t number, bool wanted) {
    if (hookSet(number) == wanted) return;
    switch (number) {
        case divideErrorInterrupt:
            if (wanted) {
                exceptionHandler = AddVectoredExceptionHandler(1, onException);
            } else {
                RemoveVectoredExceptionHandler(exceptionHandler);
                exceptionHandler = nullptr;
            }
            break;
        case userBreakInterrupt:
            if (SetConsoleCtrlHandler(onControlEvent, wanted ? TRUE : FALSE)) controlHandlerSet = wanted;
            break;
        default: break;
    }
}

}  // namespace

CodeAddress enterProgram() {
    const auto image = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    const auto dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dosHeader->e_lfanew);
    imageStart = reinterpret_cast<CodeAddress>(image);
    imageEnd = imageStart + headers->OptionalHeader.SizeOfImage;
    if (programThread == nullptr) {
        programThread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, GetCurrentThreadId());
    }
    return imageStart;
}

void readVector(std::uint8_t number, Vector& saved) {
    saved.handler = handlers[number];
    saved.native[0][0] = hookSet(number) ? 1 : 0;
}

void installHandler(std::uint8_t number, InterruptHandler handler) {
    handlers[number] = handler;
    setHook(number, true);
}

void restoreVector(std::uint8_t number, const Vector& saved) {
    // The handler goes first, so that an event that comes meanwhile finds
    // the vector as it is being restored rather than a half-removed hook.
    handlers[number] = saved.handler;
    setHook(number, saved.native[0][0] != 0);
}

TransferResult writeHandle(std::uint16_t handle, const char* characters, std::uint16_t count) {
    const ChannelService service;
    const HANDLE target = systemHandle(handle);
    if (target == nullptr && handle >= firstFileHandle) return {invalidHandle, 0};
    std::uint16_t written = 0;
    while (written < count) {
        DWORD moved = 0;
        if (!WriteFile(target, characters + written, static_cast<DWORD>(count - written), &moved, nullptr)) {
            return {writeError(target, GetLastError()), static_cast<std::uint16_t>(written + moved)};
        }
        if (moved == 0) {
            // Nothing taken and no error: a disk file is full, a device has failed.
            if (!isCharacterDeviceHandle(target)) return {0, written};
            return {deviceFailure(writeFunction, writeFault), written};
        }
        written = static_cast<std::uint16_t>(written + moved);
    }
    return {0, written};
}

TransferResult readHandle(std::uint16_t handle, char* characters, std::uint16_t count) {
    const ChannelService service;
    const HANDLE source = systemHandle(handle);
    if (source == nullptr && handle >= firstFileHandle) return {invalidHandle, 0};
    DWORD moved = 0;
    if (ReadFile(source, characters, count, &moved, nullptr)) return {0, static_cast<std::uint16_t>(moved)};
    const DWORD error = GetLastError();
    // A pipe whose writer has gone is at its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
    return {readError(error), 0};
}

bool isCharacterDevice(std::uint16_t handle) {
    const ChannelService service;
    return isCharacterDeviceHandle(systemHandle(handle));
}

OpenResult openFile(const char* name, bool forWriting) {
    const ChannelService service;
    std::uint16_t slot = 0;
    while (slot < fileHandleCount && fileHandles[slot] != nullptr) ++slot;
    if (slot == fileHandleCount) return {tooManyOpenFiles, 0};
    const HANDLE opened = forWriting
        ? CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr)
        : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        // The system's codes for a failed open are the ones the channels pass on.
        const DWORD error = GetLastError();
        return {error != 0 && error <= 0xFFFF ? static_cast<std::uint16_t>(error) : accessDenied, 0};
    }
    fileHandles[slot] = opened;
    return {0, static_cast<std::uint16_t>(firstFileHandle + slot)};
}

std::uint16_t closeHandle(std::uint16_t handle) {
    const ChannelService service;
    if (handle < firstFileHandle || handle >= firstFileHandle + fileHandleCount) return invalidHandle;
    HANDLE& slot = fileHandles[handle - firstFileHandle];
    if (slot == nullptr) return invalidHandle;
    const HANDLE closing = slot;
    slot = nullptr;
    if (CloseHandle(closing)) return 0;
    if (GetLastError() == ERROR_INVALID_HANDLE) return invalidHandle;
    return deviceFailure(closeFunction, writeFault);
}

void writeCharacter(char character) {
    DWORD moved = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &character, 1, &moved, nullptr);
}

void queryVerify() {}

void endProcess(std::uint8_t status) {
    for (;;) ExitProcess(status);
}

}  // namespace runtime::platform

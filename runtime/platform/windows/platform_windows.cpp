// The platform services on Windows. Every call of the system and every
// handler that the system runs is here; KERNEL32 is the only library used.
//
// A user break arrives on a thread that the system starts for the console
// event, while the program's own thread goes on. The break is the program
// thread's to take, at a point where that is safe:
// - Who marks: the event's thread sets the mark. A break that finds it set
//   adds nothing.
// - Who takes, where: the program's thread takes the mark at the end of
//   every service that a channel calls and calls the frame's handler there;
//   inside a break hold that handler leaves the break to the end of the
//   outermost hold, outside one it ends the program. A thread in pure
//   computation calls no service again, so the event's thread suspends it
//   and reads where it stands only once GetThreadContext has confirmed the
//   suspension. Inside a service, that service's end takes the mark. In the
//   program's own code the event's thread takes the mark itself and makes
//   the thread call the handler where it stopped, as a signal would.
//   Anywhere else (a call of the system at start-up or at the end, which may
//   hold locks) it lets the thread run a moment and looks again. Then it
//   returns, so that the system can hand it the next break.
// - Why once: the mark is taken only by an atomic exchange.
// - Why never lost: the mark is set before the thread is suspended, and a
//   service's end lowers the depth before it exchanges the mark, so a thread
//   seen inside a service finds the mark at that service's end.
// - A break after the end sequence has put the vectors back waits for the
//   end, which ends the process with the frame's status.
// - The end of the process kills every other thread: it waits until no
//   event's thread has the program's thread suspended (one killed then
//   would leave it suspended for good) and until the event threads that
//   returned are gone (one met half-way through its own end ends the process
//   with a status of its own); events that come later wait to be killed.
// The frame's handler, its break hold and the end sequence all run on the
// program's one thread.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "runtime/platform.h"
#include "runtime/platform/interrupt_handlers.h"
#include "runtime/platform/windows/write_errors.h"

namespace runtime::platform {

namespace {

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

// The program's own thread, which a user break steers.
HANDLE programThread;
// Where the program's image lies in memory.
CodeAddress imageStart;
CodeAddress imageEnd;
// A break that has come and is not yet taken: set by the event's thread,
// taken (set back to 0) by whichever thread exchanges it first.
volatile LONG breakMarked;
// How many services that a channel calls the program's thread is in; only
// that thread changes it.
volatile LONG serviceDepth;
// Who may suspend the program's thread: nobody now, one event's thread (so
// that two breaks never steer it at once), or nobody ever again because the
// process is ending. The end of the process kills every other thread; one
// killed while it had the program's thread suspended would leave it
// suspended for good, half-way through its own end.
enum : LONG { suspensionFree, suspensionHeld, processEnding };
volatile LONG suspension;
// Set when the end sequence begins: from then on the frame's vectors may be
// back in place while the process ends with the frame's own status.
volatile LONG endBegun;

// Whether this thread is the one that takes the marked break.
bool takeMarkedBreak() { return InterlockedExchange(&breakMarked, 0) != 0; }

}  // namespace

}  // namespace runtime::platform

// Runs the frame's break handler on the program's thread, at the end of a
// service or where the break stopped it. A break taken after the frame has
// put its vectors back (the end is then near) does nothing.
extern "C" void runtimeDeliverBreak() {
    using namespace runtime::platform;
    static constexpr InterruptFrame nothing{};
    const InterruptHandler handler = handlers[userBreakInterrupt];
    if (handler != nullptr) handler(nothing);
}

// The address at which the break stopped the program's thread.
extern "C" std::uintptr_t runtimeBreakResume;
std::uintptr_t runtimeBreakResume;

// Entered in place of the instruction at runtimeBreakResume: keeps every
// register that a call may change (and the flags; the vector and floating-point
// registers with their control words in one area of 512 bytes), calls the
// delivery on an aligned stack with its shadow space, and goes on where the
// thread stopped.
// The Windows x64 convention has no red zone, so nothing below the stack
// pointer is overwritten.
extern "C" void runtimeBreakTrampoline();
asm(".text\n"
    ".p2align 4\n"
    ".globl runtimeBreakTrampoline\n"
    "runtimeBreakTrampoline:\n"
    "    pushq runtimeBreakResume(%rip)\n"
    "    pushfq\n"
    "    pushq %rax\n"
    "    pushq %rcx\n"
    "    pushq %rdx\n"
    "    pushq %r8\n"
    "    pushq %r9\n"
    "    pushq %r10\n"
    "    pushq %r11\n"
    "    pushq %rbx\n"
    "    movq %rsp, %rbx\n"
    "    andq $-16, %rsp\n"
    "    subq $544, %rsp\n"
    "    fxsave 32(%rsp)\n"
    "    cld\n"
    "    call runtimeDeliverBreak\n"
    "    fxrstor 32(%rsp)\n"
    "    movq %rbx, %rsp\n"
    "    popq %rbx\n"
    "    popq %r11\n"
    "    popq %r10\n"
    "    popq %r9\n"
    "    popq %r8\n"
    "    popq %rdx\n"
    "    popq %rcx\n"
    "    popq %rax\n"
    "    popfq\n"
    "    ret\n");

namespace runtime::platform {

namespace {

// Counts the program's thread into a service that a channel calls for its
// lifetime, and takes a break that came meanwhile when the outermost one is
// done. The depth goes down before the mark is looked at: an event's thread
// that saw the depth above 0 has left the mark to this exchange.
class ChannelService {
   public:
    ChannelService() { InterlockedIncrement(&serviceDepth); }
    ~ChannelService() {
        if (InterlockedDecrement(&serviceDepth) == 0 && takeMarkedBreak()) runtimeDeliverBreak();
    }
    ChannelService(const ChannelService&) = delete;
    ChannelService& operator=(const ChannelService&) = delete;
};

// Whether a thread stopped at this address may be made to call the break's
// handler there: it is in the program's own code, and not at the first
// instruction of the trampoline, which has yet to take the address where the
// thread resumes (from anywhere after it, a second pass through the
// trampoline returns into the first).
bool mayBeSteered(DWORD64 address) {
    return address >= imageStart && address < imageEnd && address != reinterpret_cast<DWORD64>(runtimeBreakTrampoline);
}

// With the program's thread suspended: whether the marked break is settled,
// taken by the thread already, left to the end of the service it is in, or
// taken here by steering the thread into the handler. Not settled while the
// thread is in a call of the system outside the channels (start-up, the
// end), which may hold locks and cannot be cut short.
bool settleBreak(HANDLE thread) {
    // Only the control registers are read and written back.
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    // Waits until the suspension has taken effect: only from then on is what
    // the thread has written its last word.
    if (!GetThreadContext(thread, &context)) return false;
    if (serviceDepth != 0) return true;
    if (!mayBeSteered(context.Rip)) return false;
    if (!takeMarkedBreak()) return true;
    runtimeBreakResume = context.Rip;
    context.Rip = reinterpret_cast<DWORD64>(runtimeBreakTrampoline);
    if (SetThreadContext(thread, &context) != 0) return true;
    // Not steered after all: the break waits again.
    InterlockedExchange(&breakMarked, 1);
    return false;
}

// Waits until this thread alone may suspend the program's thread; false once
// the process is ending.
bool holdSuspension() {
    for (;;) {
        const LONG before = InterlockedCompareExchange(&suspension, suspensionHeld, suspensionFree);
        if (before == suspensionFree) return true;
        if (before == processEnding) return false;
        Sleep(1);
    }
}

void releaseSuspension() { InterlockedExchange(&suspension, suspensionFree); }

// Where an event's thread waits for the end of the process, which ends it too.
[[noreturn]] void asleep() {
    for (;;) Sleep(INFINITE);
}

// The threads of past events on their way out. The end of the process waits
// for each of them to be gone: one that it met half-way through its own end
// would end the process violently, with a status of its own.
constexpr int leavingCount = 8;
HANDLE leavingThreads[leavingCount];

// With the suspension held: notes this thread as one on its way out, in a
// slot that is free or whose thread is gone.
bool noteLeaving() {
    for (HANDLE& slot : leavingThreads) {
        if (slot != nullptr) {
            if (WaitForSingleObject(slot, 0) != WAIT_OBJECT_0) continue;
            CloseHandle(slot);
        }
        slot = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
        return slot != nullptr;
    }
    return false;
}

// The event's thread returns, so that the system can hand it the next break
// (it runs one event's handlers at a time), once the end of the process is
// sure to wait for it. When the process is ending already, or no slot is
// free, it waits for that end here instead.
BOOL leaveEvent(BOOL result) {
    if (holdSuspension()) {
        const bool noted = noteLeaving();
        releaseSuspension();
        if (noted) return result;
    }
    asleep();
}

BOOL WINAPI onControlEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (handlers[userBreakInterrupt] == nullptr) {
        // The end sequence has put the vectors back: the process ends with
        // the frame's status, and this thread waits for that end, which takes
        // it along.
        if (endBegun != 0) asleep();
        // No handler on the vector: the event goes on to the system's own action.
        return FALSE;
    }
    // A break that comes while another waits to be taken adds nothing;
    // otherwise, until the mark is taken, by the program's thread or by this one.
    if (InterlockedExchange(&breakMarked, 1) == 0) {
        while (breakMarked != 0) {
            if (!holdSuspension()) break;
            // A thread that cannot be stopped is left to take the break itself.
            bool settled = false;
            if (SuspendThread(programThread) != static_cast<DWORD>(-1)) {
                settled = settleBreak(programThread);
                ResumeThread(programThread);
            }
            releaseSuspension();
            if (settled) break;
            Sleep(1);
        }
    }
    // The break is the program thread's now, or the process is ending.
    return leaveEvent(TRUE);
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

// The exception handler that stands for the divide-error vector while the
// frame's handler is on it.
void* exceptionHandler;

// The console's handler is registered once and stays: while no handler is on
// the user-break vector it passes every event on. Taking it out again would
// need the lock that the system holds while a break is being handled.
bool controlHandlerSet;

bool hookSet(std::uint8_t number) { return number == divideErrorInterrupt && exceptionHandler != nullptr; }

void setHook(std::uint8_t number, bool wanted) {
    if (number == userBreakInterrupt && wanted && !controlHandlerSet) {
        controlHandlerSet = SetConsoleCtrlHandler(onControlEvent, TRUE) != 0;
    }
    if (number != divideErrorInterrupt || hookSet(number) == wanted) return;
    if (wanted) {
        exceptionHandler = AddVectoredExceptionHandler(1, onException);
    } else {
        RemoveVectoredExceptionHandler(exceptionHandler);
        exceptionHandler = nullptr;
    }
}

}  // namespace

CodeAddress enterProgram() {
    endBegun = 0;
    const auto image = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    const auto dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dosHeader->e_lfanew);
    imageStart = reinterpret_cast<CodeAddress>(image);
    imageEnd = imageStart + headers->OptionalHeader.SizeOfImage;
    if (programThread == nullptr) {
        programThread =
            OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, GetCurrentThreadId());
    }
    return imageStart;
}

// The divide error's handler runs on the program's own stack already, below
// the faulting code: there is no other place to note.

// The end sequence has begun. Nothing is blocked while a handler runs: a
// break is taken by taking its mark, and a new one marks it again (and
// starts the end over).
void enableInterrupts() { endBegun = 1; }

void readVector(std::uint8_t number, Vector& saved) {
    saved.handler = handlers[number];
    keepNativeRecord(saved, hookSet(number));
}

void installHandler(std::uint8_t number, InterruptHandler handler) {
    handlers[number] = handler;
    setHook(number, true);
}

void restoreVector(std::uint8_t number, const Vector& saved) {
    // The handler goes first, so that an event that comes meanwhile finds
    // the vector as it is being restored rather than a half-removed hook.
    handlers[number] = saved.handler;
    setHook(number, nativeRecord<bool>(saved));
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
    const HANDLE opened = forWriting ? CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                                     : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    // Once no event's thread has this thread suspended, none will again.
    while (InterlockedCompareExchange(&suspension, processEnding, suspensionFree) != suspensionFree) Sleep(1);
    // And no event's thread is still on its way out.
    for (const HANDLE leaving : leavingThreads) {
        if (leaving != nullptr) WaitForSingleObject(leaving, INFINITE);
    }
    for (;;) ExitProcess(status);
}

}  // namespace runtime::platform

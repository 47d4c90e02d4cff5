// The platform services on Linux, the same on every architecture: what an
// architecture decides comes from its folder's machine.h (<architecture>/,
// or generic/ for a machine without one), which the build puts on the
// include path. Every signal of the system is here, and every system call
// goes through kernel.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ucontext.h>

#include <cerrno>
#include <csignal>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include "machine.h"
#include "runtime/platform.h"
#include "runtime/platform/interrupt_handlers.h"
#include "runtime/platform/linux/kernel.h"

extern "C" const char __ehdr_start[];  // the ELF header, where the loaded image begins

namespace runtime::platform {

namespace {

// The stack that the frame's handlers decide on, so that a fault is noted
// however little room the interrupted code left (a small stack limit). Only
// the decision runs here: an interrupt that ends the program is taken on
// the ending stack (see endingStackTop and resumeAtEnd).
alignas(16) char signalStack[64 * 1024];
bool signalStackSet;

// Where the end sequence runs when an interrupt ends the program: at the
// top of a stack of its own, mapped at the first such end, as large as the
// main stack may grow (at least 64 KiB, at most 1 GiB; 8 MiB, Linux's usual
// limit, where the system does not tell the limit) and with a guard
// below it, so that an exit procedure has the room it has after halt and an
// overflow faults there instead of writing into the run time's data. Every
// such end starts from the top, however deep the interrupted code was and
// however often the end starts over. Where the system refuses the mapping,
// the end runs on the program's own stack below every frame that the
// program may still read (the interrupted code's and its callers', whose
// locals an exit procedure may use), with the room that a halt there would
// have: from below the stack pointer that the first such end interrupted
// (endStackBelow), and every later one from the same place, since the frames
// of an end that starts over never resume.
std::uintptr_t endStackMapped;  // its top, 0 until mapped
std::size_t endStackSize;
std::uintptr_t endStackBelow;  // 0 until an end without the mapping

std::uintptr_t endingStackTop(std::uintptr_t interruptedStack) {
    if (endStackMapped == 0) {
        constexpr std::size_t smallest = 64 * 1024, largest = std::size_t{1} << 30, untold = 8 << 20;
        std::size_t size = kernel::stackLimit();
        if (size == 0) size = untold;
        if (size > largest) size = largest;
        if (size < smallest) size = smallest;
        size = (size + kernel::stackGuardSize - 1) / kernel::stackGuardSize * kernel::stackGuardSize;
        const long top = kernel::mapStack(size);
        if (top > 0) {
            endStackMapped = static_cast<std::uintptr_t>(top);
            endStackSize = size;
        }
    }
    if (endStackMapped != 0) return endStackMapped;
    if (endStackBelow == 0) endStackBelow = (interruptedStack - arch::redZone) & ~std::uintptr_t{15};
    return endStackBelow;
}

// The address sanitizer keeps its own account of the stack that the code
// runs on: it is told of the move to the mapped ending stack, so that it
// takes that stack's frames for fresh on every start of the end. The frames
// of an end that a break started over never returned, and the marks they
// left on their locals' ends of scope would be taken for the new frames'
// misuse: the stack is cleared of them.
#if defined(__SANITIZE_ADDRESS__)
void announceEndingStack(std::uintptr_t top) {
    if (top == endStackMapped) {
        void* const bottom = reinterpret_cast<void*>(top - endStackSize);
        __asan_unpoison_memory_region(bottom, endStackSize);
        __sanitizer_start_switch_fiber(nullptr, bottom, endStackSize);
    }
}
void arriveOnEndingStack() { __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr); }
#else
void announceEndingStack(std::uintptr_t) {}
void arriveOnEndingStack() {}
#endif

// The interrupt that ends the program, as its signal's handler found it,
// for the program's stack to take.
std::uint8_t endingInterrupt;
InterruptFrame endingFrame;

// The function number of the system call in progress that may wait for
// ever (an open of a FIFO, a write to a full pipe, a read), 0 when none;
// and the breaks that the frame held for later. Both are touched from the
// signal handler.
volatile std::sig_atomic_t waitingFunction;
volatile std::sig_atomic_t heldBreaks;

// Marks a call that may wait for ever while it runs.
class WaitingCall {
   public:
    explicit WaitingCall(std::uint8_t function) { waitingFunction = function; }
    ~WaitingCall() { waitingFunction = 0; }
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;
};

// A division by zero that shows as a signal other than SIGFPE (a trap), and
// how the interrupted context resumes at the end: the architecture's.
using arch::divisionTrapSignal;
using arch::isDivisionTrap;

// The signals that stand for an interrupt: a divide fault (or trap), and
// Ctrl-C and Ctrl-\ as the two break keys.
struct SignalPair {
    int first;
    int second;
};

[[gnu::always_inline]] inline SignalPair signalsOf(std::uint8_t number) {
    switch (number) {
        case divideErrorInterrupt: return {SIGFPE, divisionTrapSignal};
        case userBreakInterrupt: return {SIGINT, SIGQUIT};
        default: return {0, 0};
    }
}

// The signals that stand for an interrupt, and that no handler of the frame
// runs inside another: each handler runs with all of them blocked.
constexpr std::uint64_t interruptSignals = kernel::signalMask({SIGFPE, divisionTrapSignal, SIGINT, SIGQUIT});

}  // namespace

// Takes the interrupt that ends the program, on the ending stack: where the
// signal's return resumes (runtimeEndTrampoline).
extern "C" [[noreturn, gnu::used]] __attribute__((visibility("hidden"))) void runtimeTakeInterrupt() {
    arriveOnEndingStack();
    InterruptFrame frame = endingFrame;
    frame.step = InterruptStep::end;
    const InterruptHandler handler = handlers[endingInterrupt];
    if (handler != nullptr) handler(frame);
    // Not reached: the handler ends the program.
    kernel::exitProcess(255);
}

namespace {

// Makes the signal's return resume at the end: at the architecture's
// trampoline (runtimeEndTrampoline, which calls runtimeTakeInterrupt) at the
// top of the ending stack, with the signals of the interrupts unblocked (the
// return puts back the mask that the context holds, so no call of the mask
// is needed, which a sandbox may refuse). False on a machine whose context
// this does not know: the end then runs inside the handler.
bool resumeAtEnd(void* context) {
    if constexpr (!arch::resumesAtEnd) return false;
    auto* interrupted = static_cast<ucontext_t*>(context);
    const std::uintptr_t top = endingStackTop(arch::stackPointer(*interrupted));
    announceEndingStack(top);
    arch::resumeAt(*interrupted, top);
    // The first 64 signals lead the context's mask, in the system's and in
    // the C library's layout alike.
    std::uint64_t mask;
    __builtin_memcpy(&mask, &interrupted->uc_sigmask, sizeof mask);
    mask &= ~interruptSignals;
    __builtin_memcpy(&interrupted->uc_sigmask, &mask, sizeof mask);
    return true;
}

void onSignal(int signal, siginfo_t* info, void* context) {
    if (signal == divisionTrapSignal && !isDivisionTrap(*info)) {
        kernel::defaultSignal(signal);
        kernel::raiseSignal(signal);
        return;
    }
    InterruptFrame frame{};
    std::uint8_t number = userBreakInterrupt;
    if (signal == SIGFPE || signal == divisionTrapSignal) {
        number = divideErrorInterrupt;
        // Only a fault of the processor has a place in the code; a SIGFPE
        // sent by a process (si_code 0 or below) carries a process id there.
        if (info->si_code > 0) frame.resumeAddress = reinterpret_cast<CodeAddress>(info->si_addr);
    } else {
        // A break in an open or a read ends it at once: nothing has been put
        // that could still come out. A write that waits for room is given
        // the chance to finish; a break after one already held ends it.
        const std::sig_atomic_t function = waitingFunction;
        frame.endsWait = function == openFunction || function == readFunction || (function != 0 && heldBreaks > 0);
    }
    const InterruptHandler handler = handlers[number];
    if (handler == nullptr) return;
    frame.step = InterruptStep::decide;
    if (handler(frame) == 0) {
        heldBreaks = heldBreaks + 1;  // only a break is held
        return;
    }
    endingInterrupt = number;
    endingFrame = frame;
    if (resumeAtEnd(context)) return;
    kernel::unblockSignals(interruptSignals);
    runtimeTakeInterrupt();
}

// A signal call refused at start-up (a sandbox may refuse them) would leave
// the program without its handlers, or take a break that was to stay
// ignored: the program does not start.
[[noreturn]] void refuseSignals() {
    kernel::refuseStart("signals: the system refused to set the run time's handlers\n");
}

// Gives the mask of the signal when the frame's handler now catches it, 0
// when it stays ignored.
std::uint64_t catchSignal(int signal) {
    // A break key that the process was started to ignore stays ignored, as
    // for a background job; its saved disposition still goes back at the end.
    if (signal != SIGFPE && signal != divisionTrapSignal) {
        kernel::Disposition current;  // filled whole by readDisposition
        if (!kernel::readDisposition(signal, current)) refuseSignals();
        if (current[0] == reinterpret_cast<std::uintptr_t>(SIG_IGN)) return 0;
    }
    if (!kernel::catchSignal(signal, onSignal, interruptSignals)) refuseSignals();
    return kernel::signalMask({signal});
}

// How the signals of the interrupts are held back once the vectors are being
// put back: blocked, or, where the system refuses the mask call, ignored.
enum class Holding : std::uint8_t { blocked, ignored };
Holding holding;

void holdInterruptSignals() {
    if (holding == Holding::ignored) return;
    static constexpr std::uint64_t held = kernel::signalMask({SIGINT, SIGQUIT, SIGFPE});
    if (kernel::blockSignals(held)) return;
    holding = Holding::ignored;
    for (const int signal : {SIGINT, SIGQUIT, SIGFPE}) kernel::ignoreSignal(signal);
}

// Whether the saved disposition of the signal goes back: not for one that
// stays ignored to the end in place of being blocked.
bool restores(int signal) {
    return holding != Holding::ignored || (signal != SIGINT && signal != SIGQUIT && signal != SIGFPE);
}

}  // namespace

CodeAddress enterProgram() {
    if (!kernel::ignoreSignal(SIGPIPE) || !kernel::ignoreSignal(SIGXFSZ)) refuseSignals();
    return reinterpret_cast<CodeAddress>(__ehdr_start);
}

void enableInterrupts() {
    // The end sequence has begun, perhaps from a break that ended a wait:
    // that call never resumes.
    waitingFunction = 0;
}

// A vector without a signal behind it is the frame's handler alone: reading
// and restoring it moves that one word, and native is neither read nor written.
namespace {

// What a vector with signals behind it keeps of them.
struct Dispositions {
    kernel::Disposition first;
    kernel::Disposition second;
};

[[gnu::noinline]] void readDispositions(std::uint8_t number, Vector& saved) {
    const SignalPair signals = signalsOf(number);
    Dispositions kept{};
    if (!kernel::readDisposition(signals.first, kept.first)) refuseSignals();
    if (signals.second != 0 && !kernel::readDisposition(signals.second, kept.second)) refuseSignals();
    keepNativeRecord(saved, kept);
}

// The end sequence restores the vectors on its way out. From the first
// signal put back until the process ends the break signals and SIGFPE are
// held back: a break or a sent SIGFPE then neither starts the end over nor
// ends the process by a restored default action with the report half
// written (or waiting on a full output); the status stays the one the
// sequence is ending with. The frame's handler goes back last: until the
// signals have their old dispositions, a signal still finds it.
[[gnu::noinline]] void restoreDispositions(std::uint8_t number, const Vector& saved) {
    holdInterruptSignals();
    const SignalPair signals = signalsOf(number);
    const Dispositions kept = nativeRecord<Dispositions>(saved);
    if (restores(signals.first)) kernel::restoreDisposition(signals.first, kept.first);
    if (signals.second != 0 && restores(signals.second)) kernel::restoreDisposition(signals.second, kept.second);
    handlers[number] = saved.handler;
}

}  // namespace

void readVector(std::uint8_t number, Vector& saved) {
    saved.handler = handlers[number];
    if (signalsOf(number).first != 0) readDispositions(number, saved);
}

void installHandler(std::uint8_t number, InterruptHandler handler) {
    handlers[number] = handler;
    const SignalPair signals = signalsOf(number);
    if (signals.first == 0) return;
    if (!signalStackSet) {
        kernel::setAlternateStack(signalStack, sizeof signalStack);
        signalStackSet = true;
    }
    std::uint64_t caught = catchSignal(signals.first);
    if (signals.second != 0) caught |= catchSignal(signals.second);
    // A parent may have left the signals blocked across exec: the frame
    // takes them from the start.
    kernel::unblockSignals(caught);
}

void restoreVector(std::uint8_t number, const Vector& saved) {
    if (signalsOf(number).first != 0) return restoreDispositions(number, saved);
    handlers[number] = saved.handler;
}

TransferResult writeHandle(std::uint16_t handle, const char* characters, std::uint16_t count) {
    const WaitingCall waiting(writeFunction);
    std::uint16_t written = 0;
    while (written < count) {
        const long n = kernel::write(handle, characters + written, count - written);
        if (n > 0) {
            written = static_cast<std::uint16_t>(written + n);
            continue;
        }
        // Nothing taken is what a full disk gives: a short count for a file,
        // a fault for a device.
        switch (n == 0 ? ENOSPC : -n) {
            case EINTR: continue;
            case EAGAIN: kernel::waitUntilReady(handle, POLLOUT); continue;
            case EBADF:
                // A handle open only for reading is valid: its access is not.
                return {kernel::accessMode(handle) == O_RDONLY ? accessDenied : invalidHandle, written};
            case EACCES:
            case EPERM: return {accessDenied, written};
            case ENOSPC:
            case EFBIG:
            case EDQUOT:
                // A full disk takes fewer characters than asked; only a device fails.
                if (!isCharacterDevice(handle)) return {0, written};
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
    const WaitingCall waiting(readFunction);
    for (;;) {
        const long n = kernel::read(handle, characters, count);
        if (n >= 0) return {0, static_cast<std::uint16_t>(n)};
        switch (-n) {
            case EINTR: continue;
            case EAGAIN: kernel::waitUntilReady(handle, POLLIN); continue;
            case EBADF: return {invalidHandle, 0};
            case EACCES:
            case EPERM: return {accessDenied, 0};
            case EIO: return {deviceFailure(readFunction, readFault), 0};
            default: return {deviceFailure(readFunction, generalFailure), 0};
        }
    }
}

bool isCharacterDevice(std::uint16_t handle) { return kernel::fileType(handle) == S_IFCHR; }

namespace {

long openRetrying(const char* name, int flags) {
    long descriptor;
    do {
        const WaitingCall waiting(openFunction);
        descriptor = kernel::openFile(name, flags, 0666);
    } while (descriptor == -EINTR);
    return descriptor;
}

std::uint16_t openError(long error, bool forWriting) {
    switch (error) {
        case ENOENT: return forWriting ? pathNotFound : fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return pathNotFound;
        case EMFILE:
        case ENFILE: return tooManyOpenFiles;
        default: return accessDenied;  // a directory to write (EISDIR) among them
    }
}

}  // namespace

// A failed open leaves every file as it was: a file for writing is opened
// without being cut, and cut to length 0 only once it has its handle; a
// file that the open created is removed again. One exception: through a
// symbolic link to nowhere the open creates the link's target, which
// cannot be told from a file that someone else made meanwhile, so a failure
// after that leaves the target.
OpenResult openFile(const char* name, bool forWriting) {
    const int access = forWriting ? O_WRONLY | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    long descriptor = openRetrying(name, access);
    bool created = false;
    if (forWriting && descriptor == -ENOENT) {
        descriptor = openRetrying(name, access | O_CREAT | O_EXCL);
        created = descriptor >= 0;
        // A name made by someone else since, or a symbolic link to nowhere,
        // which only a create without O_EXCL follows.
        if (descriptor == -EEXIST) descriptor = openRetrying(name, access | O_CREAT);
    }
    if (descriptor < 0) return {openError(-descriptor, forWriting), 0};
    const auto fail = [&](std::uint16_t error) -> OpenResult {
        kernel::close(static_cast<int>(descriptor));
        if (created) kernel::removeFile(name);
        return {error, 0};
    };
    // A directory opens for reading too, but is no file to read, as it is
    // none to write.
    const unsigned type = kernel::fileType(static_cast<int>(descriptor));
    if (type == S_IFDIR) return fail(openError(EISDIR, forWriting));
    // Handles 0 to 4 are the standard ones, which a channel never closes.
    if (descriptor <= 4) {
        const long moved = kernel::duplicateFrom(static_cast<int>(descriptor), 5);
        if (moved < 0) return fail(tooManyOpenFiles);
        kernel::close(static_cast<int>(descriptor));
        descriptor = moved;
    }
    if (descriptor > 0xFFFF) return fail(tooManyOpenFiles);
    // Only a regular file has a length to cut; a device or a pipe is written
    // as it is.
    if (forWriting && !created && type == S_IFREG) {
        long cut;
        do {
            cut = kernel::truncate(static_cast<int>(descriptor));
        } while (cut == -EINTR);
        if (cut < 0) return fail(accessDenied);
    }
    return {0, static_cast<std::uint16_t>(descriptor)};
}

std::uint16_t closeHandle(std::uint16_t handle) {
    const long result = kernel::close(handle);
    switch (-result) {
        case 0:
        case EINTR: return 0;  // the descriptor is released all the same
        case EBADF: return invalidHandle;
        default: return deviceFailure(closeFunction, writeFault);
    }
}

// Through the write service, so that the character waits for room on a
// full non-blocking output and is retried as the channels' writes are.
void writeCharacter(char character) { writeHandle(1, &character, 1); }

void queryVerify() {}

void endProcess(std::uint8_t status) { kernel::exitProcess(status); }

}  // namespace runtime::platform

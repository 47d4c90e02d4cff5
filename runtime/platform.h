// The services of the operating system that the run time needs, and nothing
// more. This header is the only door to the system: platform/linux/ holds the
// implementation that programs link, and the tests link a fake in its place
// that records every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace runtime::platform {

// An address in the program's code, as the running process sees it.
using CodeAddress = std::uintptr_t;

// How much of its work a handler of an interrupt that ends the program
// (divide error, user break, overlay call) does in one call.
enum class InterruptStep : std::uint8_t {
    // All of it: it decides, and when the program ends it ends it there.
    whole,
    // It only decides, on the handlers' own stack: 0 lets the interrupted
    // code go on (a break held for later), anything else ends the program.
    decide,
    // The program ends: the handler ends it now, on a stack as large as the
    // program's own (not the handlers'). It does not return.
    end,
};

// What an interrupt hands to its handler.
struct InterruptFrame {
    CodeAddress resumeAddress;  // divide error: where the interrupted code would resume
    std::uint8_t function;      // critical error: function number of the failing call
    std::uint8_t deviceError;   // critical error: the device's error code
    // User break: the call in progress may wait for ever (an open that puts
    // nothing, a write that waited through an earlier break), so the break
    // ends the program now instead of waiting for the call to end.
    bool endsWait;
    InterruptStep step;
};

// A handler returns the result code of the failing call (critical error);
// the other handlers either do not return or return 0.
using InterruptHandler = std::uint16_t (*)(const InterruptFrame&);

// Everything needed to put one vector back exactly as it was found: the
// frame's handler, and whatever the system kept for the interrupt (signal
// dispositions, a hook), in a layout that only the platform's own file
// knows. All zero in a vector that was never read.
struct Vector {
    InterruptHandler handler;
    alignas(std::max_align_t) std::byte native[64];
};

// The platform's record in a vector's native storage, copied in and out
// whole (a platform's record is any trivially copyable type that fits).
template <typename Record>
inline constexpr bool fitsVector = sizeof(Record) <= sizeof(Vector::native) &&
                                   alignof(Record) <= alignof(std::max_align_t) && std::is_trivially_copyable_v<Record>;

template <typename Record>
Record nativeRecord(const Vector& vector) {
    static_assert(fitsVector<Record>);
    Record record;
    __builtin_memcpy(&record, vector.native, sizeof record);
    return record;
}

template <typename Record>
void keepNativeRecord(Vector& vector, const Record& record) {
    static_assert(fitsVector<Record>);
    __builtin_memcpy(vector.native, &record, sizeof record);
}

// Interrupt numbers with a meaning on this platform.
inline constexpr std::uint8_t divideErrorInterrupt = 0x00;
inline constexpr std::uint8_t userBreakInterrupt = 0x23;
inline constexpr std::uint8_t criticalErrorInterrupt = 0x24;
inline constexpr std::uint8_t overlayInterrupt = 0x3F;

// Function numbers of the services, as the critical-error handler sees them.
inline constexpr std::uint8_t createFunction = 0x3C;
inline constexpr std::uint8_t openFunction = 0x3D;
inline constexpr std::uint8_t closeFunction = 0x3E;
inline constexpr std::uint8_t readFunction = 0x3F;
inline constexpr std::uint8_t writeFunction = 0x40;

// Device error codes that a failing device reports.
inline constexpr std::uint8_t writeFault = 0x0A;
inline constexpr std::uint8_t readFault = 0x0B;
inline constexpr std::uint8_t generalFailure = 0x0C;

// Error codes of the services.
inline constexpr std::uint16_t fileNotFound = 2;
inline constexpr std::uint16_t pathNotFound = 3;
inline constexpr std::uint16_t tooManyOpenFiles = 4;
inline constexpr std::uint16_t accessDenied = 5;
inline constexpr std::uint16_t invalidHandle = 6;

// Outcome of a transfer: an error code (0 for none) and the characters moved.
struct TransferResult {
    std::uint16_t error;
    std::uint16_t count;
};

struct OpenResult {
    std::uint16_t error;
    std::uint16_t handle;
};

// Called once at program entry. Gives the address where the program's image
// starts, which anchors error locations, and makes the write service report
// a closed pipe or a size limit as an error instead of a signal.
CodeAddress enterProgram();

// The end sequence has begun: no call in progress resumes. The signals that
// stand for interrupts are not blocked when it begins (an interrupt that
// ends the program leaves its handler by the system's own return, which
// puts the mask back without them).
void enableInterrupts();

void readVector(std::uint8_t number, Vector& saved);
// A break signal that the process was started with ignored stays ignored:
// the handler of the user-break interrupt is not called for it. A signal
// that the process was started with blocked is unblocked: the handler takes
// it from now on. Handlers decide on a stack of their own (InterruptStep);
// an interrupt that ends the program is taken on a stack as large as the
// program's own.
void installHandler(std::uint8_t number, InterruptHandler handler);
// Only the end sequence restores the vectors, on its way out. On Linux,
// from the first vector with a signal behind it until the process ends the
// break signals and SIGFPE are held back (blocked; ignored where the system
// refuses the mask call), so that no signal ends the process by a restored
// default action while the report is written.
void restoreVector(std::uint8_t number, const Vector& saved);

// Writes every character or stops at the first error. A full disk, or a
// write that takes none of the characters, yields a short count without an
// error on a disk file; on a character device that write is a write fault.
// A failing device goes through the handler of the critical-error
// interrupt, whose result becomes the error code.
TransferResult writeHandle(std::uint16_t handle, const char* characters, std::uint16_t count);
TransferResult readHandle(std::uint16_t handle, char* characters, std::uint16_t count);

// Whether the handle is a character device; false also when it cannot be told.
bool isCharacterDevice(std::uint16_t handle);

OpenResult openFile(const char* name, bool forWriting);
std::uint16_t closeHandle(std::uint16_t handle);

// One character to standard output, unbuffered; a failure is ignored.
void writeCharacter(char character);

// The verify-setting query that the critical-error handler makes.
void queryVerify();

[[noreturn]] void endProcess(std::uint8_t status);

}  // namespace runtime::platform

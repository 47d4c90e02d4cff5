// The program frame: start-up, the end sequence that every way out runs,
// run-time errors with their one-line report, and the run-time state.
#pragma once

#include <cstdint>

#include "platform.h"

namespace runtime {

using CodeAddress = platform::CodeAddress;

// A location in the program image: segment and offset of 16 bits each.
struct FarAddress {
    std::uint16_t offset;
    std::uint16_t segment;
    friend constexpr bool operator==(FarAddress, FarAddress) = default;
};

using ExitProcedure = void (*)();

inline constexpr std::uint8_t vectorCount = 19;
// The interrupts whose handlers are saved at start-up and restored at the end.
inline constexpr std::uint8_t vectorList[vectorCount] = {
    0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75,
};

// Run-time error codes raised by the run time itself.
inline constexpr std::uint16_t divideByZeroError = 200;
inline constexpr std::uint16_t floatingPointOverflowError = 205;
inline constexpr std::uint16_t overlayError = 208;
inline constexpr std::uint16_t userBreakCode = 255;

extern std::uint16_t exitCode;
extern FarAddress errorLocation;
extern std::uint16_t ioResult;
extern ExitProcedure exitProcedure;
// Where the program image starts; error locations are counted from here.
extern CodeAddress imageStart;
extern platform::Vector savedVectors[vectorCount];

void startRuntime();
[[noreturn]] void halt(std::uint16_t code);
// location: where the error was raised as the running process sees it,
// 0 for none.
[[noreturn]] void runError(std::uint16_t code, CodeAddress location);
void checkIo();
// A return from main with value: the end sequence as halt(value) runs it.
[[noreturn]] void returnFromMain(int value);

std::uint16_t divideErrorEntry(const platform::InterruptFrame& frame);
std::uint16_t userBreakEntry(const platform::InterruptFrame& frame);
std::uint16_t criticalErrorEntry(const platform::InterruptFrame& frame);
std::uint16_t overlayCallEntry(const platform::InterruptFrame& frame);

// Held by the channel operations while they move characters: a user break
// that arrives meanwhile waits until the outermost hold ends, so that no
// character put before the break is lost or written twice.
class BreakHold {
public:
    BreakHold();
    ~BreakHold();
    BreakHold(const BreakHold&) = delete;
    BreakHold& operator=(const BreakHold&) = delete;
};

}  // namespace runtime

// The place in the calling program that a raising operation reports: the
// last byte of the call instruction, so that a line lookup of the location
// names the line of the call rather than the one after it.
#define RUNTIME_CALLER_LOCATION() \
    (reinterpret_cast<::runtime::CodeAddress>(__builtin_extract_return_addr(__builtin_return_address(0))) - 1)

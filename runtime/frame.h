// The program frame: start-up, the end sequence that every way out runs,
// run-time errors with their one-line report, and the run-time state.
#pragma once

#include <cstdint>

#include "types.h"

namespace runtime {

// An address in the program's code, as the running process sees it.
using CodeAddress = std::uintptr_t;

// A location in the program image: segment and offset of 16 bits each.
struct FarAddress {
    std::uint16_t offset;
    std::uint16_t segment;
    friend constexpr bool operator==(FarAddress, FarAddress) = default;
};

using ExitProcedure = void (*)();

// Run-time error codes raised by the run time itself.
inline constexpr std::uint16_t divideByZeroError = 200;
inline constexpr std::uint16_t floatingPointOverflowError = 205;
inline constexpr std::uint16_t overlayError = 208;
inline constexpr std::uint16_t userBreakCode = 255;

extern std::uint16_t exitCode;
extern FarAddress errorLocation;
extern std::uint16_t ioResult;
// Volatile: a break or a divide error runs the end sequence, which reads it,
// from wherever the program is. A program that stores an exit procedure and
// then only computes would otherwise lose the store, which has no other
// reader. A program stores, reads, compares and calls it as before.
extern volatile ExitProcedure exitProcedure;

void startRuntime();
[[noreturn]] void halt(std::uint16_t code);
// location: where the error was raised as the running process sees it,
// 0 for none.
[[noreturn]] void runError(std::uint16_t code, CodeAddress location);
// Reports a failed input or output at the caller's return address.
RUNTIME_REPORTS_CALLER void checkIo();
// A return from main with value: the end sequence as halt(value) runs it.
[[noreturn]] void returnFromMain(int value);

}  // namespace runtime

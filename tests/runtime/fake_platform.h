// A platform that records every call, answers the device test as told, fails
// the calls it is told to fail, and turns the end of the process into a
// return to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace fake {

using runtime::platform::CodeAddress;

inline constexpr CodeAddress imageStart = 0x40000000;

struct Write {
    std::uint16_t handle;
    std::string bytes;
};

// What the Nth write call does instead of writing everything.
struct WriteFailure {
    // nothingTaken: the write moves no character, which the platform turns
    // into a write fault on a character device.
    enum class Kind { error, shortCount, device, userBreak, nothingTaken } kind;
    std::uint16_t value;  // error code, characters taken, or device error code
};

struct State {
    std::vector<std::string> calls;  // every service called, in order
    std::vector<Write> writes;
    std::string report;  // the characters of writeCharacter
    std::map<std::uint16_t, bool> characterDevice;
    std::map<int, WriteFailure> writeFailures;  // keyed by the 1-based write call
    std::uint16_t openError = 0;                // what every open of a named file answers
    std::uint16_t closeError = 0;               // what every close of a handle answers
    int writeCalls = 0;
    runtime::platform::InterruptHandler handlers[256] = {};
    std::uintptr_t vectorTokens[256] = {};  // stands for what a vector held before the frame
    std::optional<int> exitStatus;
    int verifyQueries = 0;
};

State& state();
// A new platform, and the run time's state as a new process finds it.
void reset();

// The bytes written to a handle, all writes joined.
std::string output(std::uint16_t handle = 1);
std::vector<std::size_t> writeSizes(std::uint16_t handle = 1);

// Runs body; gives the status if it ended the process, nothing if it returned.
// The body runs on a thread of its own, which the end of the process leaves
// parked for good: the frames between the body and the end are never
// unwound nor resumed, whatever they hold.
std::optional<int> runProgram(const std::function<void()>& body);

// Delivers an interrupt as the platform would.
std::uint16_t raise(std::uint8_t number, const runtime::platform::InterruptFrame& frame = {});

}  // namespace fake

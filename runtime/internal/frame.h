// The frame's own machinery, shared by the run time's sources and reached by
// its tests; no program needs it, and it is not installed.
#pragma once

#include <csignal>
#include <cstdint>
#include <type_traits>

#include "runtime/frame.h"
#include "runtime/platform.h"

namespace runtime {

// The platform hands over locations in the form that runError takes.
static_assert(std::is_same_v<CodeAddress, platform::CodeAddress>);

inline constexpr std::uint8_t vectorCount = 19;
// The interrupts whose handlers are saved at start-up and restored at the end.
inline constexpr std::uint8_t vectorList[vectorCount] = {
    0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75,
};

// Where the program image starts; error locations are counted from here.
extern CodeAddress imageStart;
// Whether the frame has started in this process: a later start changes
// nothing of it (the tests, which start many frames in one process, clear
// it as a new process would find it).
extern bool frameStarted;
extern platform::Vector savedVectors[vectorCount];

std::uint16_t divideErrorEntry(const platform::InterruptFrame& frame);
std::uint16_t userBreakEntry(const platform::InterruptFrame& frame);
std::uint16_t criticalErrorEntry(const platform::InterruptFrame& frame);
std::uint16_t overlayCallEntry(const platform::InterruptFrame& frame);

// Held by the channel operations while they move characters: a user break
// that arrives meanwhile waits until the outermost hold ends, so that no
// character put before the break is lost or written twice. The end sequence
// drops every hold still open when it starts, since the code that opened
// them never resumes.
// Touched from the user-break handler, hence volatile and of signal-safe
// width. A hold is inline: every put takes one.
extern volatile std::sig_atomic_t breakHoldDepth;
extern volatile std::sig_atomic_t breakPending;
// The break that waited for the outermost hold to end.
[[noreturn]] void takePendingBreak();

class BreakHold {
   public:
    BreakHold() { breakHoldDepth = breakHoldDepth + 1; }
    // The depth is read once: the handler that finds it 0 ends the program
    // itself, and one that finds a hold only marks the break pending, so
    // the depth just stored is the one to test.
    ~BreakHold() {
        const std::sig_atomic_t depth = breakHoldDepth - 1;
        breakHoldDepth = depth;
        if (depth == 0 && breakPending != 0) takePendingBreak();
    }
    BreakHold(const BreakHold&) = delete;
    BreakHold& operator=(const BreakHold&) = delete;
};

}  // namespace runtime

// The place in the calling program that a raising operation reports: the
// last byte of the call instruction, so that a line lookup of the location
// names the line of the call rather than the one after it.
#define RUNTIME_CALLER_LOCATION() \
    (reinterpret_cast<::runtime::CodeAddress>(__builtin_extract_return_addr(__builtin_return_address(0))) - 1)

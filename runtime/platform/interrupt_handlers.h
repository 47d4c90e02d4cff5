// What every platform keeps of the interrupts: the handler that the frame put
// on each interrupt number, and the way a device that fails during a call is
// answered, by asking the critical-error handler.
#pragma once

#include <cstdint>

#include "runtime/platform.h"

namespace runtime::platform {

// The handler that the frame put on each interrupt number; none at first.
extern InterruptHandler handlers[256];

// The answer to a device that failed during the call of this function: the
// result of the critical-error handler, which becomes the call's error code.
std::uint16_t deviceFailure(std::uint8_t function, std::uint8_t deviceError);

}  // namespace runtime::platform

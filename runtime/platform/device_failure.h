// How every platform answers a device that fails during a call: it asks the
// handler that the frame put on the critical-error interrupt, whose answer
// becomes the call's error code.
#pragma once

#include <cstdint>

#include "runtime/platform.h"

namespace runtime::platform {

inline std::uint16_t askCriticalErrorHandler(InterruptHandler handler, std::uint8_t function,
                                             std::uint8_t deviceError) {
    // Without the frame's handler there is nobody to ask: the call fails
    // as a general failure.
    if (handler == nullptr) return 0x1F;
    InterruptFrame frame{};
    frame.function = function;
    frame.deviceError = deviceError;
    return handler(frame);
}

}  // namespace runtime::platform

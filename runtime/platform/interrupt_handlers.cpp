#include "runtime/platform/interrupt_handlers.h"

namespace runtime::platform {

InterruptHandler handlers[256];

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

}  // namespace runtime::platform

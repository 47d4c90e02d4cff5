#include "internal/frame.h"

namespace runtime {

void returnFromMain(int value) {
    // Before startRuntime there is no channel to close and no vector to
    // put back: the end sequence would report the closing of channels never
    // opened, so the process just ends with the value.
    if (imageStart == 0) platform::endProcess(static_cast<std::uint8_t>(value & 0xFF));
    halt(static_cast<std::uint16_t>(value));
}

}  // namespace runtime

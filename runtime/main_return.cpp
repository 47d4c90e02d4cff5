#include "internal/frame.h"

namespace runtime {

// One start-up contract on every entry path (the freestanding start-up, the
// C library's, the Windows entry point): the functions of the
// pre-initialisation table, where the image has one, and then the
// constructors of globals run before main; a return from main comes here;
// and the end is the end sequence alone, on every path. No path runs the
// destructors of globals or anything registered to run at exit: the process
// ends by the platform's endProcess, not through the C library's exit.
void returnFromMain(int value) {
    // Before the frame has started there is no channel to close and no
    // vector to put back: the end sequence would report the closing of
    // channels never opened, so the process just ends with the value.
    if (!frameStarted) platform::endProcess(static_cast<std::uint8_t>(value & 0xFF));
    halt(static_cast<std::uint16_t>(value));
}

}  // namespace runtime

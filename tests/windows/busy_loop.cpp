// One block of 128 characters, so that a reader of a pipe sees that the
// program runs, and then computation without end that calls no service of a
// channel again: a user break must still end it.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {

// Work of several kinds for each round, calls, a frame with an array,
// divisions, so that a break finds the thread at many different places.
[[gnu::noinline]] std::uint32_t mix(std::uint32_t seed) {
    std::uint32_t table[16];
    for (std::uint32_t i = 0; i < 16; ++i) table[i] = seed * (i + 1) + (seed >> (i % 7));
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < 16; ++i) sum += table[(sum + i) % 16] / (i + 1);
    return sum;
}

}  // namespace

volatile std::uint32_t state;

int main() {
    startRuntime();
    // 126 characters and the line end fill the buffer: one block, out at once.
    writeString(StandardOutput, shortString("computing"), 126);
    writeLine(StandardOutput);
    checkIo();
    for (;;) state = mix(state + 1);
}

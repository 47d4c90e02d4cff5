// A long known stream, for breaking off at random moments: line i is its
// number and then i mod 91 + 10 letters, so that lines cross the buffer's
// edge at every position.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::int32_t lineCount = 400000;
}  // namespace

int main() {
    startRuntime();
    for (std::int32_t i = 0; i < lineCount; ++i) {
        writeInteger(StandardOutput, i, 6);
        writeString(StandardOutput, letters, static_cast<std::uint8_t>(i % 91 + 10), 0);
        writeLine(StandardOutput);
        checkIo();
    }
    halt(0);
}

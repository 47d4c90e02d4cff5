// Writes MiB mebibytes (the argument, 64 by default) through StandardOutput
// in lines of 60 to 100 characters.
#include <cstdlib>

#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

int main(int argc, char** argv) {
    startRuntime();
    const long mebibytes = argc > 1 ? std::atol(argv[1]) : 64;
    const long total = mebibytes << 20;
    long written = 0;
    for (long i = 0; written < total; ++i) {
        const auto length = static_cast<std::uint8_t>(58 + i * 37 % 41);  // 60 to 100 with the line end
        writeString(StandardOutput, letters, length, 0);
        writeLine(StandardOutput);
        checkIo();
        written += length + 2;
    }
    halt(0);
}

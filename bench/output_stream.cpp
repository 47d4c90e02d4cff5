// Writes MiB mebibytes (the argument, 64 by default) through StandardOutput
// in lines of 60 to 100 characters.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {
// The digits of a decimal argument (no C library to parse it with).
long decimalValue(const char* text) {
    long value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    return value;
}

constexpr char letters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}  // namespace

int main(int argc, char** argv) {
    startRuntime();
    const long mebibytes = argc > 1 ? decimalValue(argv[1]) : 64;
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

// Returns from main with the value of its first argument, after writing one
// line (kept in the buffer on anything but a terminal). With a second
// argument it returns without starting the run time and writes nothing.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {
// A table of pointers, which the start-up has to relocate (RELA table).
const char* const lines[] = {"before", "unused"};
volatile int line = 0;

int decimalValue(const char* text) {
    int value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    return value;
}
}  // namespace

int main(int argc, char** argv) {
    const int value = argc > 1 ? decimalValue(argv[1]) : 0;
    if (argc > 2) return value;
    startRuntime();
    writeString(StandardOutput, lines[line], 6, 0);
    writeLine(StandardOutput);
    checkIo();
    return value;
}

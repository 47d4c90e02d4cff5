// Three blocks of lines, then a loop that writes nothing until a break, so that
// the break is taken at once, inside its signal handler; then an exit
// procedure that writes "exit" and numbered lines until a second break,
// which starts the end over: the next exit procedure writes "last" and the
// program ends with the status of a break.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {

void last() {
    writeString(StandardOutput, shortString("last"), 0);
    writeLine(StandardOutput);
}

void endless() {
    exitProcedure = last;
    writeString(StandardOutput, shortString("exit"), 0);
    writeLine(StandardOutput);
    for (std::int32_t i = 0;; ++i) {
        writeInteger(StandardOutput, i, 0);
        writeLine(StandardOutput);
    }
}

}  // namespace

volatile std::uint32_t spins;

int main() {
    startRuntime();
    exitProcedure = endless;
    // Three whole blocks of 128 on a file: once all of them are there, the
    // body is done and the program waits for the break.
    for (Integer i = 0; i < 64; ++i) {
        writeString(StandardOutput, shortString("body"), 0);
        writeLine(StandardOutput);
        checkIo();
    }
    for (;;) spins = spins + 1;  // until the break
}

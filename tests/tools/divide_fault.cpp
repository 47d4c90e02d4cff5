// One line, then an integer division by zero.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

volatile Integer divisor = 0;

int main() {
    startRuntime();
    writeString(StandardOutput, shortString("before"), 0);
    writeLine(StandardOutput);
    checkIo();
    const Integer quotient = static_cast<Integer>(100 / divisor);  // the divide error
    writeInteger(StandardOutput, quotient, 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

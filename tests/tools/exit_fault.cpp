// A division by zero in the main body, and an exit procedure that writes a
// line and then divides by zero itself: the second error starts the end over.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

volatile Integer divisor = 0;

void closing() {
    writeString(StandardOutput, shortString("in exit"), 0);
    writeLine(StandardOutput);
    const Integer quotient = static_cast<Integer>(7 / divisor);  // the second divide error
    writeInteger(StandardOutput, quotient, 0);
    writeLine(StandardOutput);
}

int main() {
    startRuntime();
    exitProcedure = closing;
    writeString(StandardOutput, shortString("before"), 0);
    writeLine(StandardOutput);
    checkIo();
    const Integer quotient = static_cast<Integer>(100 / divisor);  // the first divide error
    writeInteger(StandardOutput, quotient, 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

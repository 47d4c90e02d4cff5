// Each subroutine ends in a call that can raise a run-time error; at -O2 such
// a last call would become a jump unless the run time's options prevent it.
#include "subroutines.h"

#include <runtime/frame.h>
#include <runtime/text_channel.h>
#include <runtime/write_values.h>

using namespace runtime;

Real48 square(Real48 value) {
    return realMultiply(value, value);  // fails: 205
}

void writeNumberLine(Integer number) {
    writeString(StandardOutput, shortString("Nomor "), 0);
    writeInteger(StandardOutput, number, 5);
    writeLine(StandardOutput);
    checkIo();  // fails: 160
}

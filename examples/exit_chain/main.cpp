// Two exit procedures, each installed in front of the one before it and
// handing on to it, and a run-time error that ends the program through them:
// a real squared until it is too large for a Real48 (error 205).
#include "runtime/frame.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

// What exitProcedure held when each of them was installed.
ExitProcedure beforeFarewell;
ExitProcedure beforeReport;

void farewell() {
    exitProcedure = beforeFarewell;  // runs next, once this one returns
    writeString(StandardOutput, shortString("goodbye"), 0);
    writeLine(StandardOutput);
}

void report() {
    exitProcedure = beforeReport;
    writeString(StandardOutput, shortString("ending with code "), 0);
    writeInteger(StandardOutput, exitCode, 0);
    writeLine(StandardOutput);
}

void writeValue(Real48 value) {
    writeReal(StandardOutput, value, 17, -1);
    writeLine(StandardOutput);
    checkIo();
}

int main() {
    startRuntime();
    beforeFarewell = exitProcedure;
    exitProcedure = farewell;
    beforeReport = exitProcedure;
    exitProcedure = report;  // installed last, runs first
    Real48 value = realFromInteger(30000);
    value = realMultiply(value, value);
    writeValue(value);
    value = realMultiply(value, value);
    writeValue(value);
    value = realMultiply(value, value);
    writeValue(value);
    value = realMultiply(value, value);  // too large: run-time error 205
    writeValue(value);
    halt(0);
}

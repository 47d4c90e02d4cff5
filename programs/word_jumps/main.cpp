// Eight words, of which three jumps let only four be written.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

// Writes aku, cinta, pada and kamu on a line each; what stands between a goto and its label is
// never run. A variable initialised in such a stretch and still in scope at the label would not
// compile, since C++ forbids jumping past it. halt closes the output that startRuntime opened.
int main() {
    startRuntime();
    writeString(StandardOutput, shortString("aku"), 0);
    writeLine(StandardOutput);
    checkIo();
    goto first;
    writeString(StandardOutput, shortString("sayang"), 0);
    writeLine(StandardOutput);
    checkIo();
first:
    writeString(StandardOutput, shortString("cinta"), 0);
    writeLine(StandardOutput);
    checkIo();
    goto second;
    writeString(StandardOutput, shortString("benci"), 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("kangen"), 0);
    writeLine(StandardOutput);
    checkIo();
second:
    writeString(StandardOutput, shortString("pada"), 0);
    writeLine(StandardOutput);
    checkIo();
    goto third;
    writeString(StandardOutput, shortString("untuk"), 0);
    writeLine(StandardOutput);
    checkIo();
third:
    writeString(StandardOutput, shortString("kamu"), 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

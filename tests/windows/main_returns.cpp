// A main body that returns instead of calling halt: its line is still in the
// buffer (standard output on a file) when it returns with 7.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

int main() {
    startRuntime();
    writeString(StandardOutput, shortString("returned"), 0);
    writeLine(StandardOutput);
    checkIo();
    return 7;
}

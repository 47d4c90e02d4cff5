// 4 + 5, handed back through a variable parameter.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

Integer sum;

// Unchecked 16-bit addition: a sum out of range wraps.
void addInto(Integer a, Integer b, Integer& result) { result = static_cast<Integer>(a + b); }

int main() {
    startRuntime();
    addInto(4, 5, sum);
    writeString(StandardOutput, shortString("4 + 5 = "), 0);
    writeInteger(StandardOutput, sum, 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

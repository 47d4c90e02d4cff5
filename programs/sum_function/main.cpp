// 4 + 5, returned by a function called inside the output statement.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

// Unchecked 16-bit addition: a sum out of range wraps.
Integer add(Integer a, Integer b) {
    const Integer result = static_cast<Integer>(a + b);
    return result;
}

int main() {
    startRuntime();
    writeString(StandardOutput, shortString("4 + 5 = "), 0);
    writeInteger(StandardOutput, add(4, 5), 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

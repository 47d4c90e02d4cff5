// One line, then a product too large for Real48.
#include "runtime/frame.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

Real48 product;

int main() {
    startRuntime();
    writeString(StandardOutput, shortString("before"), 0);
    writeLine(StandardOutput);
    checkIo();
    product = realMultiply(Real48{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}, Real48{{0x82, 0, 0, 0, 0, 0}});  // the overflow
    writeReal(StandardOutput, product, 17, -1);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

// The area of a rectangle: length times width, in the system's real type.
#include <runtime/frame.h>
#include <runtime/real48.h>
#include <runtime/text_channel.h>
#include <runtime/write_values.h>

using namespace runtime;

// Multiplies two Integers as Real48 values and writes both sides and the area, a labelled line
// each. startRuntime has to come first, since it opens StandardOutput; halt closes it and ends the
// process.
Integer length;
Integer width;
Real48 area;

int main() {
    startRuntime();
    length = 12;
    width = 7;
    // Multiplying as reals avoids the 16-bit Integer range, which 200 times 200 would already
    // leave; here the result is 84.
    area = realMultiply(realFromInteger(length), realFromInteger(width));
    writeString(StandardOutput, shortString("Panjang : "), 0);
    writeInteger(StandardOutput, length, 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Lebar : "), 0);
    writeInteger(StandardOutput, width, 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Luas : "), 0);
    writeReal(StandardOutput, area, 0, 2);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

// Four built-in values: pi, the two Booleans and the largest Integer.
#include "runtime/frame.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {
// Writes four constants, each on a labelled line, with the writer for its type: real, Boolean or
// Integer. startRuntime must run before the first write, and checkIo after each line ends the
// program if the output failed.
constexpr Real48 pi{{0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};  // 3.14159265358830
constexpr Boolean trueValue = 1;
constexpr Boolean falseValue = 0;
// 2^15 - 1, the top of the signed 16-bit range; adding 1 would not fit.
constexpr Integer largestInteger = 32767;
}  // namespace

int main() {
    startRuntime();
    writeString(StandardOutput, shortString("Nilai PI : "), 0);
    writeReal(StandardOutput, pi, 17, -1);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Nilai Logika Benar : "), 0);
    writeBoolean(StandardOutput, trueValue, 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Nilai Logika Salah : "), 0);
    writeBoolean(StandardOutput, falseValue, 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Nilai Integer Maksimum : "), 0);
    writeInteger(StandardOutput, largestInteger, 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

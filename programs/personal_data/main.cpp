// A three-line personal data sheet.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

// Writes three lines of a label and its value to StandardOutput, which startRuntime opens. After
// each line checkIo ends the program with a run-time error if ioResult is set, and halt closes the
// channel.
int main() {
    startRuntime();
    writeString(StandardOutput, shortString("Nama lengkap : "), 0);
    writeString(StandardOutput, shortString("Pelanturika"), 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Tanggal Lahir: "), 0);
    writeString(StandardOutput, shortString("07 Januari 1990"), 0);
    writeLine(StandardOutput);
    checkIo();
    writeString(StandardOutput, shortString("Alamat : "), 0);
    writeString(StandardOutput, shortString("Bekasi"), 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}

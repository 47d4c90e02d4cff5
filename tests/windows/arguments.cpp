// Writes its argument count, then each argument on a line of its own between
// brackets, as main(int, char**) gets them.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

int main(int argc, char** argv) {
    startRuntime();
    writeInteger(StandardOutput, argc, 0);
    writeLine(StandardOutput);
    checkIo();
    for (int i = 1; i < argc; ++i) {
        std::uint8_t length = 0;
        while (argv[i][length] != '\0' && length < 255) ++length;
        writeString(StandardOutput, shortString("["), 0);
        writeString(StandardOutput, argv[i], length, 0);
        writeString(StandardOutput, shortString("]"), 0);
        writeLine(StandardOutput);
        checkIo();
    }
    writeInteger(StandardOutput, argv[argc] == nullptr ? 0 : 1, 0);
    writeLine(StandardOutput);
    halt(0);
}

// Two like statements, one in each branch, each ending in a call that can
// raise a run-time error: each reports its own line, though the optimiser
// could make the two share one call. SECOND (0 or 1) picks the branch,
// through a variable that the compiler cannot see through. Each line is wider
// than the channel's buffer, so that its write is made in its statement.
#include <runtime/frame.h>
#include <runtime/text_channel.h>
#include <runtime/write_values.h>

using namespace runtime;

volatile Boolean second = SECOND;

int main() {
    startRuntime();
    if (second != 0) {
        writeString(StandardOutput, shortString("Baris"), 200);
        writeLine(StandardOutput);
        checkIo();  // fails: the second branch
    } else {
        writeString(StandardOutput, shortString("Baris"), 200);
        writeLine(StandardOutput);
        checkIo();  // fails: the first branch
    }
    halt(0);
}

// The Windows platform layer in process, run under Wine from the directory it
// may write in: named files, the device test, the write service's errors and
// their table, the vectors. Prints one line per check that fails and ends
// with the number of failures as its status (0 when all pass).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "runtime/frame.h"
#include "runtime/internal/text_channel.h"
#include "runtime/platform.h"
#include "runtime/platform/windows/write_errors.h"
#include "runtime/text_channel.h"

using namespace runtime;

namespace {

// Raised by check and checkEqual, and handed to halt at the end as the exit status.
std::uint16_t failures;

// Goes straight to WriteFile and past the channels and writeHandle, so that a fault in what is
// being tested cannot swallow its own report.
void say(const char* text) {
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    DWORD moved = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &moved, nullptr);
}

void sayNumber(unsigned value) {
    // Ten digits are enough for a 32-bit value, so the text and its NUL fit. It is filled from the
    // right: 507 puts down 7, then 0, then 5.
    char digits[12];
    int n = 11;
    digits[n] = '\0';
    // The body runs once even for 0, which is thus printed as "0" and not as nothing.
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    say(digits + n);
}

// A check that fails names itself, and the values when it compares two.
void check(bool good, const char* what) {
    if (good) return;
    ++failures;
    say("FAILED: ");
    say(what);
    say("\n");
}

void checkEqual(unsigned got, unsigned wanted, const char* what) {
    if (got == wanted) return;
    ++failures;
    say("FAILED: ");
    say(what);
    say(": got ");
    sayNumber(got);
    say(", wanted ");
    sayNumber(wanted);
    say("\n");
}

// Counts in 8 bits, so a name may have at most 255 characters; the longest here has 100.
std::uint8_t length(const char* text) {
    std::uint8_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

void assign(TextChannel& channel, const char* name) { assignChannel(channel, name, length(name)); }

bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// The status that a failed write ends a program with, as the frame makes it.
unsigned statusOf(platform::windows::WriteFailure failure) {
    using Kind = platform::windows::WriteFailure::Kind;
    // A device error is an offset from 150, so a value of 10 ends the program with 160, while a
    // code is used as it stands.
    switch (failure.kind) {
        case Kind::code: return failure.value;
        case Kind::shortCount: return shortWriteError;
        case Kind::deviceError: return 150u + failure.value;
    }
    return 0;
}

void theTableOfWriteErrors() {
    struct Case {
        std::uint32_t error;
        unsigned onFile;
        unsigned onDevice;
    };
    // Only the three errors for a full disk or a file grown too large depend on the target: 101 on
    // a file, 160 on a device. System errors without a code of their own, such as 18 or 0x10013,
    // end as 162.
    const Case cases[] = {
        {ERROR_INVALID_HANDLE, 6, 6},
        {ERROR_ACCESS_DENIED, 5, 5},
        {ERROR_DISK_FULL, 101, 160},
        {ERROR_HANDLE_DISK_FULL, 101, 160},
        {ERROR_FILE_TOO_LARGE, 101, 160},
        {ERROR_BROKEN_PIPE, 160, 160},
        {ERROR_NO_DATA, 160, 160},
        {ERROR_PIPE_NOT_CONNECTED, 160, 160},
        {ERROR_WRITE_PROTECT, 150, 150},
        {ERROR_NOT_READY, 152, 152},
        {ERROR_WRITE_FAULT, 179 - 19, 179 - 19},
        {ERROR_GEN_FAILURE, 162, 162},
        {ERROR_SHARING_VIOLATION, 162, 162},
        {ERROR_BAD_COMMAND, 150 + 3, 150 + 3},
        {18, 162, 162},
        {ERROR_INVALID_PARAMETER, 162, 162},
        {ERROR_OPERATION_ABORTED, 162, 162},
        {0x10013, 162, 162},
    };
    for (const Case& c : cases) {
        checkEqual(statusOf(platform::windows::classifyWriteError(c.error, false)), c.onFile, "write error on a file");
        checkEqual(statusOf(platform::windows::classifyWriteError(c.error, true)), c.onDevice,
                   "write error on a device");
    }
    // This range maps in order onto 150 to 162: 19 gives 150, 22 gives 153 and 31 gives 162.
    for (std::uint32_t error = 19; error <= 31; ++error) {
        checkEqual(statusOf(platform::windows::classifyWriteError(error, true)), 150 + error - 19,
                   "device errors 19 to 31");
    }
}

void aNamedFileThroughTheBuffer() {
    TextChannel out{};
    assign(out, "out.txt");
    openForWriting(out);
    checkEqual(ioResult, 0, "open of out.txt");
    check(out.handle > 4, "a named file has a handle above 4");
    check(out.transferOperation == writeBufferToFile, "a named file is a disk file");
    // More than two buffers of 128, so that writing has to empty the buffer on the way and not
    // only at the close.
    char text[300];
    for (char& c : text) c = 'w';
    putCharacters(out, text, sizeof text);
    writeLine(out);
    // Kept from before the close, so that the check after it can try the number that was valid a
    // moment ago.
    const std::uint16_t handle = out.handle;
    closeChannel(out);
    checkEqual(ioResult, 0, "close of out.txt");
    checkEqual(platform::writeHandle(handle, "x", 1).error, 6, "a closed handle fails with 6");

    TextChannel in{};
    assign(in, "out.txt");
    openForReading(in);
    checkEqual(ioResult, 0, "open of out.txt for reading");
    // 300 characters and the CR LF make 302: two full buffers of 128, then 46, then 0 for the end
    // of the file.
    const unsigned expectedEnds[] = {128, 128, 46, 0};
    unsigned total = 0;
    bool same = true;
    for (unsigned wanted : expectedEnds) {
        // Calls the channel's own operation directly, one buffer per call, so that the test sees
        // where each block ends.
        checkEqual(in.transferOperation(in), 0, "read of out.txt");
        checkEqual(in.bufferEnd, wanted, "characters read");
        for (unsigned i = 0; i < in.bufferEnd; ++i) {
            // total + i is the place in the file: 0 to 299 hold the w's, 300 the CR and 301 the
            // LF. In the third block total is 256, so the CR is at i = 44.
            const char expected = total + i < 300 ? 'w' : total + i == 300 ? '\r' : '\n';
            // Gathers the result of all characters, so that a wrong file gives one report and not
            // hundreds.
            same = same && in.buffer[i] == expected;
        }
        total += in.bufferEnd;
    }
    check(same, "out.txt holds what was written");
    const platform::TransferResult denied = platform::writeHandle(in.handle, "x", 1);
    checkEqual(denied.error, 5, "a write to a file open for reading fails with 5");
    closeChannel(in);
    checkEqual(ioResult, 0, "close after reading");
}

void failedOpensLeaveTheChannelClosed() {
    struct Case {
        const char* name;
        bool forWriting;
        unsigned code;
    };
    // A file that is not there, a directory that is not there, and a name that is itself a
    // directory give three different codes.
    const Case cases[] = {
        {"missing.txt", false, 2},
        {"no\\such\\directory.txt", true, 3},
        {".", true, 5},
    };
    for (const Case& c : cases) {
        TextChannel channel{};
        // Cleared for each case, so that a code left by the one before cannot pass for this one's.
        ioResult = 0;
        assign(channel, c.name);
        c.forWriting ? openForWriting(channel) : openForReading(channel);
        checkEqual(ioResult, c.code, c.name);
        check(channel.mode == ChannelMode::closed, "a failed open leaves the channel closed");
    }
    // Leaves no error behind for the tests that run after this one.
    ioResult = 0;
}

void aCutNameCreatesNothing() {
    char name[101];
    for (int i = 0; i < 100; ++i) name[i] = 'c';
    name[100] = '\0';
    TextChannel channel{};
    assign(channel, name);
    openForWriting(channel);
    checkEqual(ioResult, 3, "a cut name");
    check(channel.mode == ChannelMode::closed, "a cut name leaves the channel closed");
    // Shortens the name to its first 79 characters, the file that would exist had the open gone
    // ahead with a cut name.
    name[79] = '\0';
    check(!exists(name), "nothing made under the cut name");
    ioResult = 0;
}

void tellsDevicesFromFiles() {
    const platform::OpenResult null = platform::openFile("NUL", true);
    checkEqual(null.error, 0, "open of NUL");
    check(platform::isCharacterDevice(null.handle), "NUL is a character device");
    checkEqual(platform::writeHandle(null.handle, "abc", 3).count, 3, "NUL takes every character");
    platform::closeHandle(null.handle);

    const platform::OpenResult file = platform::openFile("device-test.txt", true);
    check(!platform::isCharacterDevice(file.handle), "a disk file is no device");
    platform::closeHandle(file.handle);
    // The same number as two lines above, now closed: the answer must be no, not a stale one from
    // while it was open.
    check(!platform::isCharacterDevice(file.handle), "a closed handle is no device");
    check(!platform::isCharacterDevice(9999), "a handle that was never open is no device");

    // A pipe, put where handle 2 finds it.
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    check(CreatePipe(&readEnd, &writeEnd, nullptr, 0) != 0, "CreatePipe");
    // Handle 2 reaches whatever the process has as standard error, so swapping that puts the pipe
    // under the platform layer without opening it there.
    SetStdHandle(STD_ERROR_HANDLE, writeEnd);
    const bool pipeIsDevice = platform::isCharacterDevice(2);
    const platform::TransferResult sent = platform::writeHandle(2, "pipe", 4);
    // With the only read end gone, the next write has nobody to take it and must fail.
    CloseHandle(readEnd);
    const platform::TransferResult broken = platform::writeHandle(2, "pipe", 4);
    // Put back before the results are checked: check itself reports on standard error, and its
    // words would go into the broken pipe. That is why the results are kept in variables first.
    SetStdHandle(STD_ERROR_HANDLE, standardError);
    CloseHandle(writeEnd);
    check(!pipeIsDevice, "a pipe is no device");
    checkEqual(sent.count, 4, "a pipe takes every character");
    checkEqual(broken.error, 160, "a pipe without a reader is a write fault");
}

void writeErrorsAsCodes() {
    checkEqual(platform::writeHandle(9999, "x", 1).error, 6, "a handle never opened fails with 6");
    checkEqual(platform::writeHandle(3, "x", 1).error, 6, "handle 3 is not open");
}

// The reader of the pipe in the test below, on a thread of its own.
struct PipeReading {
    HANDLE readEnd;
    // Larger than the 60000 characters sent, so that surplus ones would show in total.
    char received[70000];
    DWORD total;
};

DWORD WINAPI readPipe(void* argument) {
    auto* reading = static_cast<PipeReading*>(argument);
    // Gives the writer time to fill the pipe first, so that its write has to wait for this thread.
    Sleep(50);
    DWORD n = 0;
    // Ends when the array is full or when ReadFile fails, which it does once the write end is
    // closed and the pipe is empty.
    while (reading->total < sizeof reading->received &&
           ReadFile(reading->readEnd, reading->received + reading->total, sizeof reading->received - reading->total, &n,
                    nullptr) &&
           n > 0) {
        reading->total += n;
    }
    return 0;
}

// Static, which keeps its 70000 bytes off the stack and starts total at 0, as the reading loop
// needs.
PipeReading reading;

void aWriteToAFullPipeWaitsAndDeliversEverything() {
    HANDLE writeEnd = nullptr;
    // Asks for a pipe of 512 bytes, far less than the text. Windows takes the size as a suggestion
    // only.
    check(CreatePipe(&reading.readEnd, &writeEnd, nullptr, 512) != 0, "CreatePipe");
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, writeEnd);
    const HANDLE reader = CreateThread(nullptr, 0, readPipe, &reading, 0, nullptr);
    char text[60000];
    // The repeating alphabet lets the comparison below notice characters lost or out of order,
    // which equal ones would hide.
    for (unsigned i = 0; i < sizeof text; ++i) text[i] = static_cast<char>('a' + i % 26);
    const platform::TransferResult result = platform::writeHandle(2, text, sizeof text);
    SetStdHandle(STD_ERROR_HANDLE, standardError);
    // Must come before the wait: the reader has room left after 60000 characters and would sit in
    // ReadFile for ever while a write end is open. Only after the wait is the record free to be
    // read here.
    CloseHandle(writeEnd);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reading.readEnd);
    checkEqual(result.error, 0, "a long write to a pipe");
    checkEqual(result.count, sizeof text, "characters taken by the pipe");
    checkEqual(reading.total, sizeof text, "characters read from the pipe");
    bool same = reading.total == sizeof text;
    for (unsigned i = 0; same && i < sizeof text; ++i) same = reading.received[i] == text[i];
    check(same, "the pipe delivers the characters in order");
}

// Serves by its address alone: the test compares it with what readVector gives and raises no
// interrupt.
std::uint16_t recordingHandler(const platform::InterruptFrame&) { return 0; }

void vectorsComeBackAsTheyWere() {
    const std::uint8_t numbers[] = {platform::divideErrorInterrupt, platform::userBreakInterrupt};
    for (const std::uint8_t number : numbers) {
        // The state found here is the measure for the end, since the runtime may already have set
        // the vector.
        platform::Vector before{};
        platform::readVector(number, before);
        platform::installHandler(number, recordingHandler);
        platform::Vector during{};
        platform::readVector(number, during);
        check(during.handler == recordingHandler, "the installed handler is read back");
        // The exception handler comes and goes with the divide-error vector;
        // the console's handler stays and follows the vector's handler.
        if (number == platform::divideErrorInterrupt)
            check(platform::nativeRecord<bool>(during), "the system's hook is in place");
        platform::restoreVector(number, before);
        platform::Vector after{};
        platform::readVector(number, after);
        check(after.handler == before.handler, "the handler is back");
        checkEqual(static_cast<unsigned>(platform::nativeRecord<bool>(after)),
                   static_cast<unsigned>(platform::nativeRecord<bool>(before)), "the system's hook is as it was");
    }
}

}  // namespace

// Starts the runtime before any test uses a channel, and runs the tests one after another in one
// process, so each must put back the standard handles, vectors and ioResult it changes.
int main() {
    startRuntime();
    theTableOfWriteErrors();
    aNamedFileThroughTheBuffer();
    failedOpensLeaveTheChannelClosed();
    aCutNameCreatesNothing();
    tellsDevicesFromFiles();
    writeErrorsAsCodes();
    aWriteToAFullPipeWaitsAndDeliversEverything();
    vectorsComeBackAsTheyWere();
    say(failures == 0 ? "all checks passed\n" : "some checks failed\n");
    halt(failures);
}

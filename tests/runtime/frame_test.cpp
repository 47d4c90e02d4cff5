/*
 * Runs the start, run errors, breaks and end of the run time against a recording platform, and
 * checks the exit status, the bytes written, the report and the order of platform calls. A test
 * scripts failures in the fake's state, starts the run time and then writes, halts or raises an
 * interrupt. Code that ends the process has to run inside fake::runProgram, which hands back the
 * status, or nothing when the body returned. The channels, ioResult, exitProcedure and the saved
 * vectors are globals that all tests share, so fake::reset comes before every test and again
 * before each table row that starts a new program.
 */
#include "runtime/internal/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fake_platform.h"
#include "runtime/internal/text_channel.h"
#include "runtime/write_values.h"

namespace runtime {
namespace {

// Gives each test a new process state and two shortcuts. Tests that look at the start-up calls
// themselves call startRuntime directly, because start() wipes the log.
class FrameTest : public ::testing::Test {
   protected:
    void SetUp() override { fake::reset(); }

    // Starts the run time with standard output on a device or a disk file.
    void start(bool outputIsDevice) {
        // The answer must be in place before the start, which asks about handle 1 once and chooses
        // the channel's operations from it.
        fake::state().characterDevice[1] = outputIsDevice;
        startRuntime();
        // Dropping the start-up calls lets a test compare the whole log, or its first entry, with
        // what happened after the start.
        fake::state().calls.clear();
    }

    // On a device the whole line goes out as one write when it ends, so the Nth line is the Nth
    // write call. On a disk file it stays in the buffer until that fills or the channel closes.
    // The length is passed as one byte, so a text may have at most 255 characters.
    void line(const char* text) {
        writeString(StandardOutput, text, static_cast<std::uint8_t>(std::strlen(text)), 0);
        writeLine(StandardOutput);
    }
};

// The log must match exactly, so an additional call fails the test as much as a missing one. Every
// vector is read before the first handler is installed; reading one afterwards would save the run
// time's own handler as the value to restore.
TEST_F(FrameTest, StartsInOrder) {
    fake::state().characterDevice[1] = true;
    startRuntime();
    std::vector<std::string> expected{"enter"};
    for (std::uint8_t number : vectorList) {
        char text[16];
        std::snprintf(text, sizeof text, "read %02X", number);
        expected.push_back(text);
    }
    // Only these four vectors get a handler, though all those in vectorList are saved.
    for (const char* number : {"00", "23", "24", "3F"}) expected.push_back(std::string("install ") + number);
    // Just one device question is expected: standard input is opened without asking.
    expected.push_back("device? 1");
    EXPECT_EQ(fake::state().calls, expected);

    EXPECT_EQ(StandardInput.handle, 0);
    EXPECT_EQ(StandardInput.mode, ChannelMode::input);
    EXPECT_EQ(StandardInput.flushOperation, nullptr);
    EXPECT_EQ(StandardInput.transferOperation, readIntoBuffer);
    EXPECT_EQ(StandardOutput.handle, 1);
    EXPECT_EQ(StandardOutput.mode, ChannelMode::output);
    EXPECT_EQ(StandardOutput.transferOperation, writeBufferToDevice);
    // A device has the same operation for flush and transfer, which sends each finished line at
    // once. For a disk file the flush is null and the text waits in the buffer.
    EXPECT_EQ(StandardOutput.flushOperation, writeBufferToDevice);
    EXPECT_EQ(ioResult, 0);
}

TEST_F(FrameTest, StartClearsChannelsLeftFromBefore) {
    StandardOutput.bufferPosition = 77;
    StandardOutput.mode = ChannelMode::output;
    start(false);
    EXPECT_EQ(StandardOutput.bufferPosition, 0);
    EXPECT_EQ(StandardOutput.transferOperation, writeBufferToFile);
    EXPECT_EQ(StandardOutput.flushOperation, nullptr);
}

// A later start in the same process clears all that the records kept, not
// only what the opening sets again: the buffers, the user areas, the names,
// every saved vector.
TEST_F(FrameTest, StartClearsEveryByteOfTheRecordsItOwns) {
    // The first start makes the records live; filling them with marks then shows whether the
    // second start wipes them whole.
    start(false);
    for (TextChannel* channel : {&StandardInput, &StandardOutput}) {
        std::memset(channel->buffer, 'x', sizeof channel->buffer);
        std::memset(channel->name, 'n', sizeof channel->name);
    }
    // Marking the last byte of each saved vector catches a clearing that stops short of the
    // record's end.
    for (platform::Vector& saved : savedVectors) saved.native[sizeof saved.native - 1] = std::byte{0x5A};
    // Without this the next call would count as a second start in the same process, which keeps
    // everything.
    frameStarted = false;  // as the next process of the tests finds the frame
    start(false);
    for (const TextChannel* channel : {&StandardInput, &StandardOutput}) {
        EXPECT_TRUE(std::all_of(std::begin(channel->buffer), std::end(channel->buffer), [](char c) { return c == 0; }));
        EXPECT_TRUE(std::all_of(std::begin(channel->name), std::end(channel->name), [](char c) { return c == 0; }));
    }
    for (const platform::Vector& saved : savedVectors) EXPECT_EQ(saved.native[sizeof saved.native - 1], std::byte{0});
}

// The start-up starts the frame before the constructors of globals, so the
// main body's own start comes while the frame runs: it keeps everything
// (the output buffered so far, the vectors saved first, ioResult).
TEST_F(FrameTest, ASecondStartKeepsEverything) {
    const auto status = fake::runProgram([&] {
        start(false);
        line("first");
        const platform::Vector firstSaved = savedVectors[0];
        // Any value other than 0 will do here: a start that cleared ioResult would show.
        ioResult = 7;
        startRuntime();
        // The log is still empty from start(false), since the line before went only to the buffer.
        // A repeated read or install would therefore be its first entry.
        EXPECT_EQ(fake::state().calls, std::vector<std::string>{}) << "no vector read or installed again";
        EXPECT_EQ(savedVectors[0].handler, firstSaved.handler);
        EXPECT_EQ(ioResult, 7);
        ioResult = 0;
        line("second");
        halt(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake::output(), "first\r\nsecond\r\n");
    // A null handler for every number shows that the end undid the installs although the start was
    // called twice. Had the second start saved the vectors again, it would have saved the run
    // time's own handlers.
    for (std::uint8_t number : vectorList) EXPECT_EQ(fake::state().handlers[number], nullptr) << int(number);
}

// Whatever a program did before the frame started, the frame starts from a
// clean ioResult.
TEST_F(FrameTest, TheFirstStartClearsIoResult) {
    // The value is left over from before the frame, so it must neither survive the start nor reach
    // a later checkIo.
    ioResult = 105;
    start(false);
    EXPECT_EQ(ioResult, 0);
}

TEST_F(FrameTest, NormalEndWritesBufferedOutputAndNothingElse) {
    std::uintptr_t before[256];
    // The tokens are copied before the start, so the comparison after the end is with what the
    // vectors held before any handler was installed.
    std::copy(std::begin(fake::state().vectorTokens), std::end(fake::state().vectorTokens), before);
    const auto status = fake::runProgram([&] {
        start(false);
        line("abc");
        checkIo();
        halt(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake::output(), "abc\r\n");
    EXPECT_EQ(fake::state().report, "");
    for (std::uint8_t number : vectorList) {
        EXPECT_EQ(fake::state().vectorTokens[number], before[number]) << int(number);
        EXPECT_EQ(fake::state().handlers[number], nullptr) << int(number);
    }
    // Ending the process must be the last call; the flush and the restoring of vectors come before
    // it.
    EXPECT_EQ(fake::state().calls.back(), "end 0");
}

// Only the low byte of the code reaches the platform: 300 - 256 = 44. A halt carries no error
// location, hence the empty report.
TEST_F(FrameTest, HaltCodeIsTakenModulo256WithoutReport) {
    const auto status = fake::runProgram([&] {
        start(true);
        halt(300);
    });
    EXPECT_EQ(status, 44);
    EXPECT_EQ(fake::state().report, "");
}

TEST_F(FrameTest, CheckIoWithoutFailureChangesNothing) {
    const auto status = fake::runProgram([&] {
        start(true);
        checkIo();
    });
    // No status means that the body returned, so checkIo came back to its caller.
    EXPECT_EQ(status, std::nullopt);
    EXPECT_TRUE(fake::state().calls.empty());
}

// The location is printed relative to the start of the image, as the high and low 16 bits in
// hexadecimal: an offset of 0x00012345 becomes 0001:2345. The code is printed and returned as its
// low byte in three digits, so 0xFFFF shows as 255.
TEST_F(FrameTest, ReportOfARunError) {
    struct Case {
        std::uint16_t code;
        CodeAddress location;
        const char* report;
        int status;
    };
    const Case cases[] = {
        {5, fake::imageStart + 0x00012345, "Runtime error 005 at 0001:2345.\r\n", 5},
        {101, fake::imageStart + 0x0000ABCD, "Runtime error 101 at 0000:ABCD.\r\n", 101},
        {0xFFFF, fake::imageStart + 0xFEDC0010, "Runtime error 255 at FEDC:0010.\r\n", 255},
        {200, fake::imageStart + 1, "Runtime error 200 at 0000:0001.\r\n", 200},
    };
    for (const Case& c : cases) {
        fake::reset();
        const auto status = fake::runProgram([&] {
            start(true);
            runError(c.code, c.location);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(fake::state().report, c.report);
        // The length is fixed: 14 characters of text, 3 digits, 4 for " at ", 9 for the location
        // and 3 for the full stop and line end make 33.
        EXPECT_EQ(fake::state().report.size(), 33u);
    }
}

// A location of 0 means that there is none: the code still becomes the status, but nothing is
// reported.
TEST_F(FrameTest, RunErrorWithoutLocationWritesNoReport) {
    const auto status = fake::runProgram([&] {
        start(true);
        runError(7, 0);
    });
    EXPECT_EQ(status, 7);
    EXPECT_EQ(fake::state().report, "");
}

// The address of the call inside the test is not known beforehand, so the report is checked around
// it: characters 0 to 20 exactly, the nine of the location only for not being zero, then the
// ending.
TEST_F(FrameTest, CheckIoRaisesTheIoResultAtItsCaller) {
    for (std::uint16_t code : {std::uint16_t{5}, std::uint16_t{101}, std::uint16_t{0xFFFF}}) {
        fake::reset();
        const auto status = fake::runProgram([&] {
            start(true);
            ioResult = code;
            checkIo();
        });
        EXPECT_EQ(status, code & 0xFF);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03u", code & 0xFF);
        const std::string& report = fake::state().report;
        ASSERT_EQ(report.size(), 33u);
        EXPECT_EQ(report.substr(0, 21), std::string("Runtime error ") + digits + " at ");
        EXPECT_NE(report.substr(21, 9), "0000:0000");
        EXPECT_EQ(report.substr(30), ".\r\n");
        // With no exit procedure installed ioResult keeps the full 16-bit code; the end clears it
        // only on the way into an exit procedure, as the test of the chain shows.
        EXPECT_EQ(ioResult, code);
    }
}

// The buffered line must leave while the run time's handlers are still installed, so that a
// failure or a break during this last write is still handled by them. The log proves the order by
// the positions of the write and the first restore.
TEST_F(FrameTest, BufferedOutputComesBeforeTheReport) {
    const auto status = fake::runProgram([&] {
        start(false);
        line("first line");
        checkIo();
        fake::state().report.clear();
        runError(101, fake::imageStart + 0x10);
    });
    EXPECT_EQ(status, 101);
    EXPECT_EQ(fake::output(), "first line\r\n");
    const auto& calls = fake::state().calls;
    const auto write = std::find(calls.begin(), calls.end(), "write 1");
    const auto restore = std::find(calls.begin(), calls.end(), "restore 00");
    ASSERT_NE(write, calls.end());
    EXPECT_LT(write, restore);
    EXPECT_EQ(fake::state().report, "Runtime error 101 at 0000:0010.\r\n");
}

// Each exit procedure adds 1000 or 2000 plus the ioResult it finds, so one number tells both who
// ran and what it saw.
std::vector<int> exitTrail;

void secondExitProcedure() {
    exitTrail.push_back(2000 + ioResult);
    // Setting exitCode in an exit procedure replaces the status that the error had given.
    exitCode = 3;
}

// Leaves a 9 in ioResult to show that it is cleared again before the next procedure, and zeroes
// the error location, which suppresses the report.
void firstExitProcedure() {
    exitTrail.push_back(1000 + ioResult);
    ioResult = 9;
    errorLocation = {0, 0};
    // The end sequence takes a procedure out of exitProcedure before calling it, so a procedure
    // that wants a successor must install it itself; one that installs none ends the chain.
    exitProcedure = secondExitProcedure;
}

TEST_F(FrameTest, ExitProceduresChainWithIoResultCleared) {
    exitTrail.clear();
    const auto status = fake::runProgram([&] {
        start(true);
        exitProcedure = firstExitProcedure;
        ioResult = 5;
        runError(5, fake::imageStart + 0x20);
    });
    // Plain 1000 and 2000 mean that both procedures found ioResult at 0, although it was 5 before
    // the first and 9 before the second.
    EXPECT_EQ(exitTrail, (std::vector<int>{1000, 2000}));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(fake::state().report, "") << "the first procedure removed the error location";
    EXPECT_EQ(exitProcedure, nullptr);
}

// The line waits in the buffer, so the first write call is the one made at the end, after checkIo
// has passed. Taking 2 of the 5 characters gives 101, device error 0x0A gives 150 + 10 = 160, and
// an error code is passed on as it is.
TEST_F(FrameTest, FailedClosingTransferBecomesTheStatusOfANormalEnd) {
    struct Case {
        fake::WriteFailure failure;
        int status;
    };
    const Case cases[] = {
        {{fake::WriteFailure::Kind::shortCount, 2}, 101},
        {{fake::WriteFailure::Kind::device, 0x0A}, 160},
        {{fake::WriteFailure::Kind::error, 6}, 6},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::state().writeFailures[1] = c.failure;
        const auto status = fake::runProgram([&] {
            start(false);
            line("abc");
            checkIo();
            halt(0);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(fake::state().report, "") << "no program location to report";
    }
}

// How the program leaves standard output at its end, and the status that
// follows: only a failure of the last transfer or of the close itself takes
// the place of a status that would be 0.
TEST_F(FrameTest, TheFinalCloseDecidesTheStatusOnlyWhenSomethingWasLost) {
    struct Case {
        const char* what;
        std::uint16_t haltCode;
        bool closedBefore;
        bool namedFile;
        std::optional<fake::WriteFailure> failure;
        std::uint16_t closeError;
        int status;
    };
    // The code counts by its low byte. 256 and 512 are therefore 0 and give way to a failure at
    // the close, while 300 is 44 and stays. A channel that was closed before the halt has nothing
    // left to lose, so its row ends with 0.
    const Case cases[] = {
        {"closed already", 0, true, false, {}, 0, 0},
        {"closed already, code 256", 256, true, false, {}, 0, 0},
        {"nothing lost, code 256", 256, false, false, {}, 0, 0},
        {"short last transfer, code 256", 256, false, false,
         fake::WriteFailure{fake::WriteFailure::Kind::shortCount, 1}, 0, 101},
        {"failed last transfer, code 512", 512, false, false, fake::WriteFailure{fake::WriteFailure::Kind::error, 6}, 0,
         6},
        {"failed close of a file", 0, false, true, {}, 6, 6},
        {"failed close of a file, code 256", 256, false, true, {}, 5, 5},
        {"failed last transfer, code 4", 4, false, false, fake::WriteFailure{fake::WriteFailure::Kind::error, 6}, 0, 4},
        {"failed last transfer, code 300", 300, false, false, fake::WriteFailure{fake::WriteFailure::Kind::error, 6}, 0,
         44},
    };
    for (const Case& c : cases) {
        fake::reset();
        if (c.failure) fake::state().writeFailures[1] = *c.failure;
        fake::state().closeError = c.closeError;
        const auto status = fake::runProgram([&] {
            start(false);
            if (c.namedFile) {
                // This 7 is the length of the name; the 7 given to fake::output below is the
                // handle on which the named file is written.
                assignChannel(StandardOutput, "out.txt", 7);
                openForWriting(StandardOutput);
            }
            line("abc");
            if (c.closedBefore) closeChannel(StandardOutput);
            checkIo();
            halt(c.haltCode);
        });
        EXPECT_EQ(status, c.status) << c.what;
        // A failed write leaves nothing behind and a short one the single character it took;
        // without a write failure the whole line must arrive, even when the close fails.
        EXPECT_EQ(
            fake::output(c.namedFile ? 7 : 1),
            c.failure ? std::string(c.failure->kind == fake::WriteFailure::Kind::shortCount ? "a" : "") : "abc\r\n")
            << c.what;
        EXPECT_EQ(fake::state().report, "") << c.what;
    }
}

// The failed flush would give 6, but a code other than 0 set by the program comes first.
TEST_F(FrameTest, FailedClosingTransferKeepsAnEarlierExitCode) {
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::error, 6};
    const auto status = fake::runProgram([&] {
        start(false);
        line("abc");
        halt(4);
    });
    EXPECT_EQ(status, 4);
}

// In the rows from function 0x39 upwards the result is 150 plus the low five bits of the device
// error: 0x0C gives 162, 0x20 wraps to 150 and 0xFF gives 150 + 31 = 181. The rows for lower
// functions give 0xFFFF whatever the device error.
TEST_F(FrameTest, CriticalErrorCodes) {
    struct Case {
        std::uint8_t function;
        std::uint8_t deviceError;
        std::uint16_t result;
    };
    const Case cases[] = {
        {0x39, 0x00, 150}, {0x38, 0x00, 0xFFFF}, {0x39, 0x1F, 181},    {0x38, 0x1F, 0xFFFF}, {0x40, 0x0A, 160},
        {0x40, 0x0C, 162}, {0x40, 0x20, 150},    {0x40, 0x3F, 181},    {0x40, 0xFF, 181},    {0x3C, 0x02, 152},
        {0x3E, 0x0A, 160}, {0xFF, 0x01, 151},    {0x00, 0x0A, 0xFFFF}, {0x01, 0x0A, 0xFFFF}, {0x37, 0x0A, 0xFFFF},
    };
    int queries = 0;
    for (const Case& c : cases) {
        platform::InterruptFrame frame{};
        frame.function = c.function;
        frame.deviceError = c.deviceError;
        EXPECT_EQ(criticalErrorEntry(frame), c.result) << std::hex << int(c.function) << " " << int(c.deviceError);
        // The fake is not reset between rows, so the count grows by one for each, also for those
        // that answer 0xFFFF.
        EXPECT_EQ(fake::state().verifyQueries, ++queries) << "one verify query per error";
    }
}

// On a device the second write is the line "two". It is lost, the checkIo behind it raises 150 + 2
// = 152, and "three" is never reached.
TEST_F(FrameTest, DeviceFailureDuringAWriteEndsWithItsCode) {
    fake::state().writeFailures[2] = {fake::WriteFailure::Kind::device, 2};
    const auto status = fake::runProgram([&] {
        start(true);
        line("one");
        checkIo();
        line("two");
        checkIo();
        line("three");
        checkIo();
        halt(0);
    });
    EXPECT_EQ(status, 152);
    EXPECT_EQ(fake::output(), "one\r\n");
    EXPECT_EQ(fake::state().report.substr(0, 17), "Runtime error 152");
}

// The location comes from the interrupted frame and not from the handler's caller, so the report
// names the place in the program.
TEST_F(FrameTest, DivideErrorReportsCode200AtTheResumeAddress) {
    const auto status = fake::runProgram([&] {
        start(true);
        platform::InterruptFrame frame{};
        frame.resumeAddress = fake::imageStart + 0x1234;
        fake::raise(platform::divideErrorInterrupt, frame);
    });
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fake::state().report, "Runtime error 200 at 0000:1234.\r\n");
}

TEST_F(FrameTest, OverlayCallReports208) {
    const auto status = fake::runProgram([&] {
        start(true);
        platform::InterruptFrame frame{};
        frame.resumeAddress = fake::imageStart + 0x0002FFFF;
        fake::raise(platform::overlayInterrupt, frame);
    });
    EXPECT_EQ(status, 208);
    EXPECT_EQ(fake::state().report, "Runtime error 208 at 0002:FFFF.\r\n");
}

// A break ends with 255 and has no location. It still goes through the normal end sequence, which
// is why the buffered line is written.
TEST_F(FrameTest, UserBreakFlushesBufferedOutputWithoutReport) {
    const auto status = fake::runProgram([&] {
        start(false);
        line("kept");
        fake::raise(platform::userBreakInterrupt);
        line("never");
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(fake::output(), "kept\r\n");
    EXPECT_EQ(fake::state().report, "");
}

// The break arrives within the second write. It is held until the channel operation is complete
// and taken then, so "two" arrives whole and "three" never starts.
TEST_F(FrameTest, UserBreakDuringAWriteLetsTheLineThrough) {
    fake::state().writeFailures[2] = {fake::WriteFailure::Kind::userBreak, 0};
    const auto status = fake::runProgram([&] {
        start(true);
        line("one");
        line("two");
        line("three");
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(fake::output(), "one\r\ntwo\r\n");
    EXPECT_EQ(fake::writeSizes(), (std::vector<std::size_t>{5, 5, 0})) << "the closing transfer finds the buffer empty";
}

// The buffer holds 128 characters, so a put of 200 writes once in the middle, and the break comes
// there. The put still finishes: the other 200 - 128 = 72 characters go into the buffer, and the
// end flushes them.
TEST_F(FrameTest, UserBreakDuringABlockWriteKeepsTheRestOfThePut) {
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::userBreak, 0};
    const std::string text(200, 'x');
    const auto status = fake::runProgram([&] {
        start(false);
        putCharacters(StandardOutput, text.data(), static_cast<std::uint16_t>(text.size()));
        line("never");
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(fake::output(), text);
    EXPECT_EQ(fake::writeSizes(), (std::vector<std::size_t>{128, 72}));
}

// The break comes during the flush made by halt(0). The second pass replaces status 0 with 255 but
// must not write the line again.
TEST_F(FrameTest, UserBreakDuringTheEndSequenceStartsItOver) {
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::userBreak, 0};
    const auto status = fake::runProgram([&] {
        start(false);
        line("abc");
        halt(0);
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(fake::output(), "abc\r\n");
}

// Calls of the platform in order, with what the exit procedures noted.
std::vector<std::string>& calls() { return fake::state().calls; }

// Puts a mark into the platform's own log, so that the order of program steps and platform calls
// can be compared.
void note(const std::string& what) { calls().push_back(what); }

void lastProcedure() { note("last procedure"); }

// The successor is installed before the error because runError does not come back; the restarted
// end sequence finds it in exitProcedure.
void procedureRaisingAnError() {
    note("raising procedure");
    exitProcedure = lastProcedure;
    runError(200, fake::imageStart + 0x0042);
}

void procedureTakingABreak() {
    note("break procedure");
    exitProcedure = lastProcedure;
    fake::raise(platform::userBreakInterrupt);
    // The break is taken inside raise, so this mark must never appear in the log.
    note("after the break");
}

TEST_F(FrameTest, EveryEndSequenceEnablesInterruptsFirst) {
    const auto status = fake::runProgram([&] {
        start(true);
        halt(0);
    });
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().front(), "enable interrupts");
    // A single entry also shows that this end ran through once, without starting over.
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "enable interrupts"), 1);
}

TEST_F(FrameTest, AnErrorInAnExitProcedureStartsTheEndOverWithItsCode) {
    const auto status = fake::runProgram([&] {
        start(false);
        exitProcedure = procedureRaisingAnError;
        line("kept");
        runError(5, fake::imageStart + 0x0010);
    });
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fake::state().report, "Runtime error 200 at 0000:0042.\r\n");
    EXPECT_EQ(fake::output(), "kept\r\n");
    ASSERT_GE(calls().size(), 5u);
    const std::vector<std::string> head(calls().begin(), calls().begin() + 5);
    // The write stands after both procedures, so an exit procedure can still add to the buffered
    // output before it is flushed.
    EXPECT_EQ(head, (std::vector<std::string>{"enable interrupts", "raising procedure", "enable interrupts",
                                              "last procedure", "write 1"}))
        << "each start of the sequence enables interrupts before any exit procedure runs";
    EXPECT_EQ(exitProcedure, nullptr);
}

TEST_F(FrameTest, ABreakInAnExitProcedureStartsTheEndOver) {
    const auto status = fake::runProgram([&] {
        start(false);
        exitProcedure = procedureTakingABreak;
        line("kept");
        runError(5, fake::imageStart + 0x0010);
    });
    EXPECT_EQ(status, 255);
    // The location 0x0010 of the first error must be forgotten too; otherwise the report would
    // pair the break's 255 with an old address.
    EXPECT_EQ(fake::state().report, "") << "a break has no location";
    EXPECT_EQ(fake::output(), "kept\r\n");
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "last procedure"), 1);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "after the break"), 0);
}

TEST_F(FrameTest, AnEndEnteredWhileABreakIsHeldDropsTheHold) {
    // A hold that never ends, as when the program ends from inside a channel
    // operation: a break in an exit procedure must still be taken.
    const auto status = fake::runProgram([&] {
        start(false);
        exitProcedure = procedureTakingABreak;
        // The body's frame is never unwound after runError, so this object's destructor cannot
        // release the hold. The end sequence has to drop it itself, or the break in the exit
        // procedure would wait for ever.
        BreakHold hold;
        runError(5, fake::imageStart + 0x0010);
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "after the break"), 0);
}

// A break that comes while a call waits that may never end (the platform
// says so) ends the program at once, even inside a hold; any other break
// inside a hold waits for the hold to end.
TEST_F(FrameTest, ABreakThatEndsAWaitIsTakenInsideAHold) {
    for (const bool endsWait : {true, false}) {
        fake::reset();
        const auto status = fake::runProgram([&] {
            start(false);
            line("kept");
            {
                BreakHold hold;
                platform::InterruptFrame frame{};
                frame.endsWait = endsWait;
                // With endsWait set the call does not return. Without it the break is only noted,
                // and the destructor of hold takes it at the closing brace, before the next note.
                fake::raise(platform::userBreakInterrupt, frame);
                note("inside the hold");
            }
            note("after the hold");
        });
        EXPECT_EQ(status, 255) << endsWait;
        EXPECT_EQ(fake::output(), "kept\r\n") << endsWait;
        EXPECT_EQ(std::count(calls().begin(), calls().end(), "inside the hold"), endsWait ? 0 : 1) << endsWait;
        EXPECT_EQ(std::count(calls().begin(), calls().end(), "after the hold"), 0) << endsWait;
    }
}

}  // namespace
}  // namespace runtime

// The channels on the real platform: named files, reading, the device test,
// the write service's errors and the vectors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "runtime/internal/frame.h"
#include "runtime/internal/text_channel.h"
#include "runtime/platform.h"

namespace runtime {
namespace {

// Gives each test a directory of its own and a fresh channel. ioResult lives outside the fixture,
// so it is cleared before and after each test to keep one test's error from reaching the next.
class PlatformLinuxTest : public ::testing::Test {
   protected:
    std::string directory;
    TextChannel channel{};

    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/runtime-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ioResult = 0;
    }

    void TearDown() override {
        std::string command = "rm -rf '" + directory + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ioResult = 0;
    }

    // An empty name gives the directory itself with a slash at its end, which some tests use as a
    // name that cannot be opened as a file.
    std::string path(const std::string& name) const { return directory + "/" + name; }

    // The length travels in one byte, so a name must stay below 256 characters. It is passed
    // beside the data, so a NUL inside the name is handed over as well.
    void assign(const std::string& name) {
        assignChannel(channel, name.data(), static_cast<std::uint8_t>(name.size()));
    }

    // A file that cannot be opened gives an empty string, so comparing it with expected text that
    // is not empty still fails.
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool exists(const std::string& file) {
        struct stat status {};
        return stat(file.c_str(), &status) == 0;
    }
};

TEST_F(PlatformLinuxTest, WritesANamedFileThroughTheBuffer) {
    const std::string file = path("out.txt");
    {
        // The stream lives in a block of its own so that it is flushed and closed before the
        // channel opens the same file.
        std::ofstream old(file);
        old << "older and longer contents that must go";
    }
    assign(file);
    openForWriting(channel);
    ASSERT_EQ(ioResult, 0);
    EXPECT_GT(channel.handle, 4);
    EXPECT_EQ(channel.transferOperation, writeBufferToFile);
    // The reading test sees the buffer fill at 128 characters, so 300 need more than one transfer,
    // with the rest leaving at the latest on closing.
    const std::string text(300, 'w');
    putCharacters(channel, text.data(), 300);
    writeLine(channel);
    // Kept from before the close, so the last check does not depend on what closing leaves in the
    // channel.
    const int handle = channel.handle;
    closeChannel(channel);
    EXPECT_EQ(ioResult, 0);
    // The line ends in carriage return and line feed, on this platform too.
    EXPECT_EQ(contents(file), text + "\r\n");
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the handle is closed";
}

TEST_F(PlatformLinuxTest, ReadsANamedFileIntoTheBuffer) {
    const std::string file = path("in.txt");
    {
        std::ofstream in(file);
        in << std::string(200, 'r');
    }
    assign(file);
    openForReading(channel);
    ASSERT_EQ(ioResult, 0);
    EXPECT_EQ(channel.mode, ChannelMode::input);
    // The transfer operation is called directly, without a reading routine between. The 200
    // characters arrive as 128 and then 72; the third call gives an empty buffer and still returns
    // 0, so the end of the file is no error.
    EXPECT_EQ(channel.transferOperation(channel), 0);
    EXPECT_EQ(channel.bufferEnd, 128);
    EXPECT_EQ(std::string(channel.buffer, 128), std::string(128, 'r'));
    EXPECT_EQ(channel.transferOperation(channel), 0);
    EXPECT_EQ(channel.bufferEnd, 72);
    EXPECT_EQ(channel.transferOperation(channel), 0);
    EXPECT_EQ(channel.bufferEnd, 0);
    closeChannel(channel);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
}

TEST_F(PlatformLinuxTest, FailedOpensLeaveTheChannelClosed) {
    struct Case {
        std::string name;
        bool forWriting;
        std::uint16_t code;
    };
    const Case cases[] = {
        {path("missing.txt"), false, 2},
        {path("no/such/directory.txt"), true, 3},
        {path(""), true, 5},   // a directory cannot be written as a file
        {path(""), false, 5},  // nor read as one
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the code checked below comes from this open and not from
        // the one before.
        ioResult = 0;
        assign(c.name);
        c.forWriting ? openForWriting(channel) : openForReading(channel);
        EXPECT_EQ(ioResult, c.code) << c.name;
        EXPECT_EQ(channel.mode, ChannelMode::closed) << c.name;
    }
}

// With no descriptor free above the standard handles, the open fails after
// the system has opened the file: the file must be as it was before.
TEST_F(PlatformLinuxTest, AnOpenThatFailsLeavesEveryFileAsItWas) {
    const std::string kept = path("kept.txt");
    {
        std::ofstream old(kept);
        old << "kept";
    }
    const std::string fresh = path("fresh.txt");
    // open gives the lowest free descriptor, so a probe of 4 or less proves that the system can
    // still open a file under the limit set below.
    const int probe = open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    ASSERT_LE(probe, 4) << "the test needs a descriptor free below 5";
    close(probe);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // The limit is one above the highest descriptor allowed, so 5 permits 0 to 4 and nothing above
    // the standard handles. Only the soft limit is lowered, which lets the process raise it again
    // without privileges.
    lowered.rlim_cur = 5;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Results are stored and checked after the limit is back, because the checks that read files
    // need descriptors themselves.
    std::uint16_t codes[3] = {};
    ChannelMode modes[3] = {};
    int index = 0;
    for (const auto& [name, forWriting] : {std::pair{kept, true}, std::pair{fresh, true}, std::pair{kept, false}}) {
        ioResult = 0;
        assign(name);
        forWriting ? openForWriting(channel) : openForReading(channel);
        codes[index] = ioResult;
        modes[index++] = channel.mode;
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(codes[i], 4) << i;
        EXPECT_EQ(modes[i], ChannelMode::closed) << i;
    }
    // An open that truncated the file before it failed would have emptied this one.
    EXPECT_EQ(contents(kept), "kept");
    EXPECT_FALSE(exists(fresh)) << "a file the failed open created";
}

TEST_F(PlatformLinuxTest, ACutNameCreatesNothing) {
    std::string name = path("");
    // Pads the name to exactly 100 characters: the directory and its slash take 25, so 75 are
    // added.
    name += std::string(100 - name.size(), 'c');
    assign(name);
    openForWriting(channel);
    EXPECT_EQ(ioResult, 3);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
    // Looks for the first 79 characters as a file, which is what opening a shortened name would
    // have created.
    EXPECT_FALSE(exists(name.substr(0, 79)));
    EXPECT_FALSE(exists(name));
}

TEST_F(PlatformLinuxTest, ANulInsideANameTouchesNoFile) {
    const std::string victim = path("victim.txt");
    {
        std::ofstream old(victim);
        old << "kept";
    }
    // A system call that takes a C string stops at the NUL and would see victim.txt alone, so
    // opening this name for writing could empty a file that was not named.
    const std::string name = victim + std::string(1, '\0') + ".log";
    for (const bool forWriting : {true, false}) {
        ioResult = 0;
        assign(name);
        forWriting ? openForWriting(channel) : openForReading(channel);
        EXPECT_EQ(ioResult, 3);
        EXPECT_EQ(channel.mode, ChannelMode::closed);
    }
    EXPECT_EQ(contents(victim), "kept");
    EXPECT_FALSE(exists(victim + ".log"));
}

TEST_F(PlatformLinuxTest, TellsDevicesFromFiles) {
    const int null = open("/dev/null", O_WRONLY);
    int pipeEnds[2];
    // A pipe is no character device although it is no regular file either, so the test cannot pass
    // by telling regular files from the rest.
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int file = open(path("f").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_TRUE(platform::isCharacterDevice(static_cast<std::uint16_t>(null)));
    EXPECT_FALSE(platform::isCharacterDevice(static_cast<std::uint16_t>(pipeEnds[1])));
    EXPECT_FALSE(platform::isCharacterDevice(static_cast<std::uint16_t>(file)));
    close(file);
    // Asked before anything else is opened, since a new file could take over the freed number.
    EXPECT_FALSE(platform::isCharacterDevice(static_cast<std::uint16_t>(file))) << "a closed handle";
    close(null);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// These hold what recordCriticalError last saw. The handler is a plain function that receives just
// the frame, so a test reads its findings from here.
std::uint8_t seenFunction;
std::uint8_t seenDeviceError;

// The value returned becomes the error of the failed write: a device error of 10 comes out as 160,
// the code the tests expect for a write fault.
std::uint16_t recordCriticalError(const platform::InterruptFrame& frame) {
    seenFunction = frame.function;
    seenDeviceError = frame.deviceError;
    return 150 + frame.deviceError;
}

TEST_F(PlatformLinuxTest, WriteErrorsAsCodes) {
    platform::Vector saved{};
    platform::readVector(platform::criticalErrorInterrupt, saved);
    platform::installHandler(platform::criticalErrorInterrupt, recordCriticalError);

    // Writes to /dev/full fail for want of space, which makes it a device that opens normally and
    // then fails.
    const int full = open("/dev/full", O_WRONLY);
    const platform::TransferResult device = platform::writeHandle(static_cast<std::uint16_t>(full), "x", 1);
    EXPECT_EQ(device.error, 160);
    EXPECT_EQ(seenFunction, platform::writeFunction);
    EXPECT_EQ(seenDeviceError, platform::writeFault);
    close(full);

    // A handle open only for reading is valid, but not for writing.
    const int readOnly = open(path("read-only").c_str(), O_RDONLY | O_CREAT, 0600);
    EXPECT_EQ(platform::writeHandle(static_cast<std::uint16_t>(readOnly), "x", 1).error, 5);
    close(readOnly);
    // A device opened without write access also gives plain code 5, not a code of 150 or more from
    // the critical-error handler.
    const int readOnlyDevice = open("/dev/null", O_RDONLY);
    EXPECT_EQ(platform::writeHandle(static_cast<std::uint16_t>(readOnlyDevice), "x", 1).error, 5);
    close(readOnlyDevice);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the process by default.
    // Ignored, it lets the write fail with an error, which reaches the handler and comes back as
    // 160.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(platform::writeHandle(static_cast<std::uint16_t>(pipeEnds[1]), "x", 1).error, 160);
    close(pipeEnds[1]);

    // Expects that no descriptor has this number, so the handle itself is invalid and the code is
    // 6.
    EXPECT_EQ(platform::writeHandle(9999, "x", 1).error, 6);
    platform::restoreVector(platform::criticalErrorInterrupt, saved);
}

// Answers without looking at the frame, so its code differs from recordCriticalError's for the
// same failing write and shows which handler ran.
std::uint16_t answerGeneralFailure(const platform::InterruptFrame&) { return 150 + platform::generalFailure; }

// The critical-error interrupt has no signal behind it: what goes back is
// the frame's handler alone, seen in the code of a failing device.
TEST_F(PlatformLinuxTest, AVectorWithoutASignalGetsItsHandlerBack) {
    // Two vectors are kept: original for the end of the test, saved for the recording handler that
    // the middle restore has to bring back.
    platform::Vector original{};
    platform::readVector(platform::criticalErrorInterrupt, original);
    platform::installHandler(platform::criticalErrorInterrupt, recordCriticalError);
    platform::Vector saved{};
    platform::readVector(platform::criticalErrorInterrupt, saved);
    platform::installHandler(platform::criticalErrorInterrupt, answerGeneralFailure);
    const int full = open("/dev/full", O_WRONLY);
    EXPECT_EQ(platform::writeHandle(static_cast<std::uint16_t>(full), "x", 1).error, 150 + platform::generalFailure);
    platform::restoreVector(platform::criticalErrorInterrupt, saved);
    EXPECT_EQ(platform::writeHandle(static_cast<std::uint16_t>(full), "x", 1).error, 150 + platform::writeFault);
    close(full);
    platform::restoreVector(platform::criticalErrorInterrupt, original);
}

// Makes a pipe whose write end is non-blocking and full; gives what fills it.
std::string fillNonBlockingPipe(int (&pipeEnds)[2]) {
    // An empty string reports failure; callers must check for it before they use the descriptors.
    if (pipe(pipeEnds) != 0) return {};
    fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    // One write of the pipe's whole capacity leaves no room, so the next write to it would block.
    const int capacity = fcntl(pipeEnds[1], F_GETPIPE_SZ);
    const std::string filler(static_cast<std::size_t>(capacity), 'f');
    if (write(pipeEnds[1], filler.data(), filler.size()) != capacity) return {};
    return filler;
}

// Reads the descriptor to its end, after a pause long enough for a writer to find it full.
std::thread drainAfterAPause(int descriptor, std::string& received) {
    return std::thread([descriptor, &received] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char chunk[4096];
        for (ssize_t n; (n = read(descriptor, chunk, sizeof chunk)) > 0;)
            received.append(chunk, static_cast<std::size_t>(n));
    });
}

TEST_F(PlatformLinuxTest, AWriteThatWouldBlockWaitsAndDeliversEverything) {
    int pipeEnds[2];
    const std::string filler = fillNonBlockingPipe(pipeEnds);
    ASSERT_FALSE(filler.empty());
    std::string received;
    // The reader starts before the write, because writeHandle waits in this thread until somebody
    // makes room.
    std::thread reader = drainAfterAPause(pipeEnds[0], received);
    const std::string text(1000, 't');
    const platform::TransferResult result =
        platform::writeHandle(static_cast<std::uint16_t>(pipeEnds[1]), text.data(), 1000);
    // Closed before the join: while a write end is open the reader sees no end of file, and join
    // would never return.
    close(pipeEnds[1]);
    reader.join();
    close(pipeEnds[0]);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.count, 1000);
    // The order counts as well as the amount: the filler was in the pipe first, and the text must
    // follow it whole.
    EXPECT_EQ(received, filler + text);
}

TEST_F(PlatformLinuxTest, AnIgnoredBreakStaysIgnoredAndVectorsComeBackAsTheyWere) {
    struct Case {
        void (*interrupt)(int);
        void (*quit)(int);
    };
    // Covers each mix with at least one signal ignored, which shows that SIGINT and SIGQUIT are
    // treated separately although one interrupt stands for both.
    for (const Case c : {Case{SIG_IGN, SIG_DFL}, Case{SIG_DFL, SIG_IGN}, Case{SIG_IGN, SIG_IGN}}) {
        signal(SIGINT, c.interrupt);
        signal(SIGQUIT, c.quit);
        platform::Vector saved{};
        platform::readVector(platform::userBreakInterrupt, saved);
        platform::installHandler(platform::userBreakInterrupt, userBreakEntry);
        for (const auto& [number, before] : {std::pair{SIGINT, c.interrupt}, std::pair{SIGQUIT, c.quit}}) {
            struct sigaction installed {};
            // With a null new action, sigaction changes nothing and only reports the current one.
            sigaction(number, nullptr, &installed);
            if (before == SIG_IGN) {
                EXPECT_EQ(installed.sa_handler, SIG_IGN) << number << ": an ignored break stays ignored";
            } else {
                EXPECT_NE(installed.sa_handler, before) << number << ": the frame catches the break";
            }
        }
        platform::restoreVector(platform::userBreakInterrupt, saved);
        for (const auto& [number, before] : {std::pair{SIGINT, c.interrupt}, std::pair{SIGQUIT, c.quit}}) {
            struct sigaction after {};
            sigaction(number, nullptr, &after);
            EXPECT_EQ(after.sa_handler, before) << number;
        }
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
}

// The end sequence begins with the signals of the interrupts unblocked by
// the handler's own return (the context it returns to says so), so that a
// sandbox that refuses the mask call changes nothing: enabling interrupts
// makes no mask call and leaves the mask as it is.
TEST_F(PlatformLinuxTest, EnablingInterruptsLeavesTheMaskAsItIs) {
    sigset_t blocked;
    sigemptyset(&blocked);
    // Blocks one signal that belongs to an interrupt and one that does not. SIGFPE stays out, so
    // the checks below would notice both an added and a removed signal.
    for (int number : {SIGINT, SIGUSR1}) sigaddset(&blocked, number);
    sigset_t before;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &before), 0);
    platform::enableInterrupts();
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    EXPECT_TRUE(sigismember(&now, SIGINT));
    EXPECT_TRUE(sigismember(&now, SIGUSR1));
    EXPECT_FALSE(sigismember(&now, SIGFPE));
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

CodeAddress seenResumeAddress;
int divideErrors;

// Returning 0 lets the test go on after the signal, so the count and the address can be checked
// afterwards.
std::uint16_t recordDivideError(const platform::InterruptFrame& frame) {
    seenResumeAddress = frame.resumeAddress;
    ++divideErrors;
    return 0;
}

TEST_F(PlatformLinuxTest, ASentDivideSignalHasNoLocation) {
    platform::Vector saved{};
    platform::readVector(platform::divideErrorInterrupt, saved);
    platform::installHandler(platform::divideErrorInterrupt, recordDivideError);
    // Starts at a value other than zero, so the zero expected below can only come from the
    // handler.
    seenResumeAddress = 1;
    divideErrors = 0;
    // From another process as from this one: si_code is SI_USER, and si_addr
    // holds the sender's process id.
    ASSERT_EQ(kill(getpid(), SIGFPE), 0);
    platform::restoreVector(platform::divideErrorInterrupt, saved);
    // A signal a thread sends to its own process, while it does not block it and no other thread
    // can take it, is delivered before kill returns. The handler has therefore run by now, and
    // exactly once.
    EXPECT_EQ(divideErrors, 1);
    EXPECT_EQ(seenResumeAddress, 0u);
}

void ownHandler(int) {}

TEST_F(PlatformLinuxTest, ADispositionComesBackWithItsFlagsAndMask) {
    struct sigaction own {};
    own.sa_handler = ownHandler;
    own.sa_flags = SA_RESTART | SA_NODEFER;
    sigemptyset(&own.sa_mask);
    sigaddset(&own.sa_mask, SIGUSR1);
    // Real-time signals lie above number 32, so this one is lost if only the first 32 bits of the
    // mask are kept.
    sigaddset(&own.sa_mask, SIGRTMIN + 6);
    struct sigaction before {};
    sigaction(SIGFPE, &own, &before);
    platform::Vector saved{};
    platform::readVector(platform::divideErrorInterrupt, saved);
    platform::installHandler(platform::divideErrorInterrupt, divideErrorEntry);
    platform::restoreVector(platform::divideErrorInterrupt, saved);
    struct sigaction after {};
    sigaction(SIGFPE, nullptr, &after);
    // The disposition found at the start goes back before the checks, so a failed check cannot
    // leave ownHandler in place.
    sigaction(SIGFPE, &before, nullptr);
    EXPECT_EQ(after.sa_handler, ownHandler);
    // SA_SIGINFO is part of the comparison so that it must be absent, as it was in own. Other bits
    // are left out because the system library may add some of its own.
    EXPECT_EQ(after.sa_flags & (SA_RESTART | SA_NODEFER | SA_SIGINFO), SA_RESTART | SA_NODEFER);
    EXPECT_EQ(sigismember(&after.sa_mask, SIGUSR1), 1);
    EXPECT_EQ(sigismember(&after.sa_mask, SIGRTMIN + 6), 1);
    EXPECT_EQ(sigismember(&after.sa_mask, SIGUSR2), 0);
}

// Where divisions by zero arrive as a trap, a trap of anything else still
// ends the process by its signal instead of passing for a divide error.
TEST_F(PlatformLinuxTest, AForeignTrapEndsTheProcessByItsSignal) {
    // The signal is meant to end the process that receives it, so a child takes it and the parent
    // reads how it ended.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::installHandler(platform::divideErrorInterrupt, divideErrorEntry);
        kill(getpid(), SIGTRAP);
        // Reached only if the trap was swallowed; the parent then sees a normal exit and fails.
        // _exit skips the exit handlers and stream flushes inherited from the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTRAP);
}

// Asks for the calling thread's mask without changing it, as the null set makes SIG_SETMASK a pure
// query.
bool blocked(int number) {
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, number) == 1;
}

// A parent may leave any mask across exec: the frame takes the signals it
// catches from the start, and leaves an ignored break as it found it.
TEST_F(PlatformLinuxTest, InstallingAHandlerUnblocksTheSignalsItCatches) {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int number : {SIGFPE, SIGINT, SIGQUIT, SIGUSR1}) sigaddset(&interrupts, number);
    sigset_t before;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &interrupts, &before), 0);
    // Must come before the vector is read and the handler installed, because the frame decides by
    // the disposition it finds.
    signal(SIGQUIT, SIG_IGN);
    platform::Vector divide{};
    platform::Vector userBreak{};
    platform::readVector(platform::divideErrorInterrupt, divide);
    platform::readVector(platform::userBreakInterrupt, userBreak);
    platform::installHandler(platform::divideErrorInterrupt, divideErrorEntry);
    platform::installHandler(platform::userBreakInterrupt, userBreakEntry);
    EXPECT_FALSE(blocked(SIGFPE));
    EXPECT_FALSE(blocked(SIGINT));
    EXPECT_TRUE(blocked(SIGQUIT)) << "an ignored break is left as it was";
    EXPECT_TRUE(blocked(SIGUSR1)) << "a signal that stands for no interrupt";
    platform::restoreVector(platform::userBreakInterrupt, userBreak);
    platform::restoreVector(platform::divideErrorInterrupt, divide);
    // Needed after the restores, which block signals themselves, as the next test shows.
    sigprocmask(SIG_SETMASK, &before, nullptr);
    signal(SIGQUIT, SIG_DFL);
}

// The end sequence restores the vectors on its way out: a break from then
// on must neither end the process by a default action nor start the end over.
TEST_F(PlatformLinuxTest, RestoringAVectorHoldsTheBreaksBack) {
    // Restoring either vector has to block all three signals, so both are tried, each with its own
    // entry as the handler.
    for (const std::uint8_t number : {platform::divideErrorInterrupt, platform::userBreakInterrupt}) {
        sigset_t breaks;
        sigemptyset(&breaks);
        sigaddset(&breaks, SIGINT);
        sigaddset(&breaks, SIGQUIT);
        sigset_t before;
        // Unblocks the breaks first, so that finding them blocked later is the work of
        // restoreVector. The mask saved here is put back after each round, which gives the second
        // the same start.
        sigprocmask(SIG_UNBLOCK, &breaks, &before);
        platform::Vector saved{};
        platform::readVector(number, saved);
        platform::installHandler(number, number == platform::userBreakInterrupt ? userBreakEntry : divideErrorEntry);
        EXPECT_FALSE(blocked(SIGINT)) << int{number};
        platform::restoreVector(number, saved);
        EXPECT_TRUE(blocked(SIGINT)) << int{number};
        EXPECT_TRUE(blocked(SIGQUIT)) << int{number};
        EXPECT_TRUE(blocked(SIGFPE)) << int{number} << ": a sent SIGFPE would end the report too";
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
}

std::uintptr_t handlerStackPlace;

std::uint16_t recordStackPlace(const platform::InterruptFrame&) {
    // The address of a local variable shows which stack the handler runs on; volatile keeps the
    // write to it from being optimized away.
    volatile char here = 0;
    handlerStackPlace = reinterpret_cast<std::uintptr_t>(&here);
    return 0;
}

TEST_F(PlatformLinuxTest, TheFramesHandlersRunOnAStackOfTheirOwn) {
    platform::Vector saved{};
    platform::readVector(platform::divideErrorInterrupt, saved);
    platform::installHandler(platform::divideErrorInterrupt, recordStackPlace);
    stack_t alternate{};
    ASSERT_EQ(sigaltstack(nullptr, &alternate), 0);
    ASSERT_EQ(alternate.ss_flags & SS_DISABLE, 0) << "an alternate stack is set";
    EXPECT_GE(alternate.ss_size, static_cast<std::size_t>(MINSIGSTKSZ));
    handlerStackPlace = 0;
    ASSERT_EQ(kill(getpid(), SIGFPE), 0);
    platform::restoreVector(platform::divideErrorInterrupt, saved);
    // ss_sp is the lowest address of the stack whichever way it grows, so a place on it lies from
    // low up to, but not including, low + ss_size.
    const auto low = reinterpret_cast<std::uintptr_t>(alternate.ss_sp);
    EXPECT_GE(handlerStackPlace, low);
    EXPECT_LT(handlerStackPlace, low + alternate.ss_size);
}

// The report's characters wait for room on a full non-blocking output, as
// the channels' writes do, instead of being dropped.
TEST_F(PlatformLinuxTest, AReportCharacterWaitsForRoom) {
    int pipeEnds[2];
    const std::string filler = fillNonBlockingPipe(pipeEnds);
    ASSERT_FALSE(filler.empty());
    // Keeps the real standard output, since descriptor 1 is lent to the pipe for the length of the
    // report.
    const int standardOutput = dup(1);
    ASSERT_EQ(dup2(pipeEnds[1], 1), 1);
    // Leaves descriptor 1 as the pipe's only write end. It shares the non-blocking flag, which
    // belongs to the open pipe end and not to the descriptor number.
    close(pipeEnds[1]);
    std::string received;
    std::thread reader = drainAfterAPause(pipeEnds[0], received);
    for (const char character : std::string("Runtime")) platform::writeCharacter(character);
    // Putting the real output back also closes the pipe's last write end, which is what lets the
    // reader finish and the join return.
    dup2(standardOutput, 1);
    close(standardOutput);
    reader.join();
    close(pipeEnds[0]);
    EXPECT_EQ(received, filler + "Runtime");
}

}  // namespace
}  // namespace runtime

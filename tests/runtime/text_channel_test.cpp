/*
 * Drives text channels through assignment, opening, putting, line ends and closing, on a fake
 * platform that records calls and writes and injects failures. A test usually builds the record
 * with assignChannel, opens it, puts characters, then compares the recorded writes, ioResult and
 * the record's fields. Output waits in a 128-byte buffer that is passed on when it fills, at a
 * line end on a device, and at the close. The fake's state and ioResult are shared by all steps,
 * and a code left in ioResult stops later puts. Loops over cases zero the record first, because
 * assigning a channel that is still open would close it.
 */
#include "runtime/internal/text_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "runtime/internal/frame.h"
#include "runtime/write_values.h"

namespace runtime {
namespace {

// GoogleTest builds a new fixture object for each test, so the record starts zeroed every time.
// What lives outside the object, the fake's state and ioResult, has to be reset in SetUp.
class ChannelTest : public ::testing::Test {
   protected:
    TextChannel channel{};

    void SetUp() override {
        fake::reset();
        ioResult = 0;
    }

    // The device flag is set before the open, which chooses the channel's operations by it. The
    // empty name stands for the standard handle, 1 when writing, so no file is created.
    void openOutput(bool device) {
        fake::state().characterDevice[1] = device;
        assignChannel(channel, "", 0);
        openForWriting(channel);
    }

    // The count is narrowed to 16 bits, so a text must stay below 65536 characters to be put
    // whole.
    void put(const std::string& text) { putCharacters(channel, text.data(), static_cast<std::uint16_t>(text.size())); }
};

TEST_F(ChannelTest, AssignBuildsAClosedRecord) {
    // Every byte starts as 0xAB, so a field that assignChannel forgot to set would show up as
    // neither zero nor its expected value.
    std::memset(&channel, 0xAB, sizeof channel);
    assignChannel(channel, "", 0);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
    EXPECT_EQ(channel.handle, 0);
    EXPECT_EQ(channel.bufferSize, 128);
    EXPECT_EQ(channel.reserved, 0);
    EXPECT_EQ(channel.bufferPosition, 0);
    EXPECT_EQ(channel.bufferEnd, 0);
    EXPECT_EQ(channel.bufferAddress, channel.buffer);
    EXPECT_EQ(channel.openOperation, openChannelHandle);
    EXPECT_EQ(channel.transferOperation, nullptr);
    EXPECT_EQ(channel.flushOperation, nullptr);
    EXPECT_EQ(channel.closeOperation, nullptr);
    for (std::uint8_t byte : channel.userArea) EXPECT_EQ(byte, 0);
    EXPECT_EQ(channel.name[0], '\0');
}

// The name field holds 79 characters and a NUL. Of 100 characters the first 79 are kept and
// nameRefused records the loss; exactly 79 fit and clear the flag again. The flag matters later,
// as an open refuses a name that was kept only in part.
TEST_F(ChannelTest, NamesKeepAtMost79CharactersAndEndAtANul) {
    const std::string longName(100, 'n');
    assignChannel(channel, longName.data(), 100);
    EXPECT_EQ(std::string(channel.name), longName.substr(0, 79));
    EXPECT_TRUE(channel.nameRefused);

    assignChannel(channel, longName.data(), 79);
    EXPECT_EQ(std::strlen(channel.name), 79u);
    EXPECT_FALSE(channel.nameRefused);

    // The count of 5 covers a NUL at index 2: the name ends there as "ab", and since "cd" is lost
    // the name counts as refused.
    const char withNul[] = {'a', 'b', '\0', 'c', 'd'};
    assignChannel(channel, withNul, 5);
    EXPECT_STREQ(channel.name, "ab");
    EXPECT_TRUE(channel.nameRefused);

    // With a null pointer the count of 5 is ignored, and the flag left set by the call before must
    // be cleared.
    assignChannel(channel, nullptr, 5);
    EXPECT_STREQ(channel.name, "");
    EXPECT_FALSE(channel.nameRefused) << "a null name is the empty name";
}

// The length byte is not to be believed beyond the capacity. Here 11 is 3 + 8, just the characters
// and the bytes behind them, so a copy that trusted it would give "abcXXXXXXXX" in place of "abc".
// Both readers of a short string are tried: assignString and the assignChannel that takes one.
TEST(ShortStringTest, ALengthAboveTheCapacityReadsNothingBeyond) {
    // A length byte stored by hand, with other data right behind the characters.
    struct {
        ShortString<3> text;
        char after[8];
    } record{};
    record.text = shortString("abc");
    std::memcpy(record.after, "XXXXXXXX", 8);
    const volatile std::uint8_t byHand = 11;  // as the compiler cannot foresee it
    record.text.length = byHand;

    ShortString<255> copy{};
    assignString(record.text, copy);
    EXPECT_EQ(std::string(copy.characters, copy.length), "abc");

    TextChannel channel{};
    assignChannel(channel, record.text);
    EXPECT_STREQ(channel.name, "abc");
}

// Opening a shortened name would reach another file than the caller named, so both opens fail with
// 3 before any platform call on a file. A NUL as the last of the counted characters is refused
// too, although the text before it is whole. With a NUL in front the kept name is empty, which
// would otherwise select the standard handle; that is why "device?" must not appear either.
TEST_F(ChannelTest, ANameKeptOnlyInPartIsNeverOpened) {
    const std::string cut(100, 'n');
    const std::string nulInside("victim.txt\0.log", 15);
    const std::string nulAtTheEnd("victim.txt\0", 11);
    const std::string nulFirst("\0victim.txt", 11);
    for (const std::string& name : {cut, nulInside, nulAtTheEnd, nulFirst}) {
        for (const bool forWriting : {true, false}) {
            fake::reset();
            channel = TextChannel{};
            assignChannel(channel, name.data(), static_cast<std::uint8_t>(name.size()));
            forWriting ? openForWriting(channel) : openForReading(channel);
            EXPECT_EQ(ioResult, 3) << name.size();
            EXPECT_EQ(channel.mode, ChannelMode::closed);
            EXPECT_EQ(channel.handle, forWriting ? 1 : 0) << "no handle of a file";
            for (const std::string& call : fake::state().calls) {
                EXPECT_EQ(call.find("create"), std::string::npos) << call;
                EXPECT_EQ(call.find("open"), std::string::npos) << call;
                EXPECT_EQ(call.find("device?"), std::string::npos) << "not even the standard handle is used";
            }
        }
    }
}

// The 7 characters of "pending" do not fill the buffer, so they reach handle 7 only if
// assignChannel closes the old channel before it rebuilds the record. An error of that close, here
// 6, ends up in ioResult, yet the record is still rebuilt as closed with handle 0.
TEST_F(ChannelTest, AssigningAnOpenChannelClosesItFirst) {
    struct Case {
        std::uint16_t closeError;
        std::uint16_t ioResult;
    };
    for (const Case c : {Case{0, 0}, Case{6, 6}}) {
        fake::reset();
        channel = TextChannel{};
        assignChannel(channel, "out.txt", 7);
        openForWriting(channel);
        put("pending");
        fake::state().closeError = c.closeError;
        assignChannel(channel, "", 0);
        EXPECT_EQ(fake::output(7), "pending");
        EXPECT_EQ(fake::state().calls.back(), "close 7");
        EXPECT_EQ(ioResult, c.ioResult);
        EXPECT_EQ(channel.mode, ChannelMode::closed);
        EXPECT_EQ(channel.handle, 0);
    }
    // An input channel is closed first as well.
    fake::reset();
    channel = TextChannel{};
    assignChannel(channel, "in.txt", 6);
    openForReading(channel);
    ASSERT_EQ(channel.mode, ChannelMode::input);
    assignChannel(channel, "", 0);
    EXPECT_EQ(fake::state().calls.back(), "close 7");
    // A record that is no channel is only built, as before.
    fake::reset();
    channel = TextChannel{};
    assignChannel(channel, "", 0);
    EXPECT_TRUE(fake::state().calls.empty());
    EXPECT_EQ(ioResult, 0);
}

// The size, position and address fields can be overwritten by a program, so they are checked
// before they are used. The cases are a size above the real 128, a position past the end, a
// position at the end, and an address outside the record with otherwise valid numbers. Position
// 128 is refused because a put hands a full buffer over at once and never leaves one behind.
TEST_F(ChannelTest, BufferFieldsOutsideTheBufferAreNotFollowed) {
    struct Case {
        std::uint16_t bufferSize;
        std::uint16_t bufferPosition;
        bool otherAddress;
    };
    char elsewhere[512];
    // The plain puts, and the real writer, which lays its field out in the
    // buffer itself when it fits.
    const std::function<void()> writes[] = {
        [&] { EXPECT_FALSE(putCharacters(channel, "abc", 3)); },
        [&] { writeReal(channel, realFromInteger(5), 17, -1); },
        [&] { writeString(channel, "abc", 3, 5); },
        [&] { writeLine(channel); },
    };
    for (const auto& write : writes) {
        for (const Case c : {Case{1000, 0, false}, Case{128, 200, false}, Case{128, 128, false}, Case{128, 0, true}}) {
            fake::reset();
            channel = TextChannel{};
            openOutput(false);
            // Refilled for each case, so that one stray character written through the false
            // address breaks the comparison with 512 times 'z'.
            std::memset(elsewhere, 'z', sizeof elsewhere);
            channel.bufferSize = c.bufferSize;
            channel.bufferPosition = c.bufferPosition;
            if (c.otherAddress) channel.bufferAddress = elsewhere;
            write();
            EXPECT_EQ(ioResult, 105);
            EXPECT_EQ(std::string(elsewhere, sizeof elsewhere), std::string(sizeof elsewhere, 'z'));
            // The close's transfer refuses the record the same way, and the
            // close still completes.
            ioResult = 0;
            // ioResult was cleared just before, so the 105 seen next comes from the close and is
            // not left over from the write.
            closeChannel(channel);
            EXPECT_EQ(ioResult, 105);
            EXPECT_TRUE(fake::state().writes.empty()) << fake::output();
            EXPECT_EQ(channel.mode, ChannelMode::closed);
        }
    }
}

// The transfer itself reads no more than the record's own buffer, whoever
// invokes it; a full buffer is what the puts hand over.
TEST_F(ChannelTest, TheTransferReadsOnlyTheRecordsOwnBuffer) {
    char elsewhere[128];
    struct Case {
        std::uint16_t bufferSize;
        std::uint16_t bufferPosition;
        bool otherAddress;
        std::uint16_t code;
        std::size_t written;
    };
    // Unlike a put, a transfer accepts position 128, the full buffer, and writes all 128 bytes;
    // position 5 writes 5. Position 129, a size of 1000 or a foreign address gives 105 and no
    // output.
    for (const Case c : {Case{128, 128, false, 0, 128}, Case{128, 5, false, 0, 5}, Case{128, 129, false, 105, 0},
                         Case{1000, 5, false, 105, 0}, Case{128, 5, true, 105, 0}}) {
        // Both transfers are called directly on the same record, so each must make the checks
        // itself. They report by their return value.
        for (const auto transfer : {writeBufferToFile, writeBufferToDevice}) {
            fake::reset();
            channel = TextChannel{};
            openOutput(false);
            std::memset(channel.buffer, 'f', sizeof channel.buffer);
            channel.bufferSize = c.bufferSize;
            channel.bufferPosition = c.bufferPosition;
            if (c.otherAddress) channel.bufferAddress = elsewhere;
            EXPECT_EQ(transfer(channel), c.code) << c.bufferSize << " " << c.bufferPosition;
            EXPECT_EQ(fake::output(), std::string(c.written, 'f')) << c.bufferSize << " " << c.bufferPosition;
        }
    }
}

// Counts the calls of foreignOperation. That function returns 0, the code of success, so a call
// made by mistake would show in this counter and not in ioResult.
int foreignCalls = 0;
std::uint16_t foreignOperation(TextChannel&) {
    ++foreignCalls;
    return 0;
}

// Bytes that merely read as an open channel, left by something else than
// this run time's open, are overwritten as they are: nothing in them is
// called or written out.
TEST_F(ChannelTest, AssigningARecordThatOnlyReadsAsOpenOverwritesIt) {
    char elsewhere[128];
    // Most entries spoil a single field of a channel that is otherwise properly open, so each
    // field has to be compared on its own: one wrong operation or address is enough to make the
    // record unknown. The last two have only known operations, but in a set that does not fit the
    // mode.
    const std::function<void(TextChannel&)> stale[] = {
        [](TextChannel& c) {  // junk operations, as an uninitialised record holds them
            c.transferOperation = foreignOperation;
            c.closeOperation = foreignOperation;
            c.flushOperation = foreignOperation;
        },
        [](TextChannel& c) { c.closeOperation = foreignOperation; },
        [](TextChannel& c) { c.openOperation = foreignOperation; },
        [](TextChannel& c) { c.flushOperation = foreignOperation; },
        [&](TextChannel& c) { c.bufferAddress = elsewhere; },
        [](TextChannel& c) { c.bufferAddress = nullptr; },
        [](TextChannel& c) {  // the operations of input on a record marked for output
            c.transferOperation = readIntoBuffer;
            c.flushOperation = nullptr;
        },
        [](TextChannel& c) { c.mode = ChannelMode::input; },  // output's operations on input
    };
    for (const bool device : {true, false}) {
        for (std::size_t i = 0; i < std::size(stale); ++i) {
            fake::reset();
            channel = TextChannel{};
            openOutput(device);
            put("stale");
            // Drops the calls made by the open itself, so that the list stays empty unless
            // assignChannel closes or writes something. The pending "stale" must be lost, not
            // written.
            fake::state().calls.clear();
            foreignCalls = 0;
            stale[i](channel);
            assignChannel(channel, "", 0);
            EXPECT_EQ(foreignCalls, 0) << i;
            // GoogleTest evaluates the streamed message only when the check fails, so front() is
            // not called on an empty list.
            EXPECT_TRUE(fake::state().calls.empty()) << i << ": " << fake::state().calls.front();
            EXPECT_EQ(ioResult, 0) << i;
            EXPECT_EQ(channel.mode, ChannelMode::closed) << i;
            EXPECT_EQ(channel.bufferAddress, channel.buffer) << i;
        }
    }
    // As a record never initialised may hold them: the open marker over
    // bytes of no channel at all.
    fake::reset();
    // Here the handle, the position and all pointers are junk at once, and only the mode is a
    // known value. The mode alone must not lead to a close.
    std::memset(&channel, 0xA5, sizeof channel);
    channel.mode = ChannelMode::output;
    assignChannel(channel, "", 0);
    EXPECT_TRUE(fake::state().calls.empty());
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
}

TEST_F(ChannelTest, ANamedFileGetsTheHandleOpened) {
    assignChannel(channel, "out.txt", 7);
    openForWriting(channel);
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(channel.handle, 7);
    EXPECT_EQ(channel.mode, ChannelMode::output);
    put("hi");
    closeChannel(channel);
    EXPECT_EQ(fake::output(7), "hi");
    EXPECT_EQ(fake::state().calls.back(), "close 7");
}

// A failed open leaves the record closed with its name intact, so the second openForWriting needs
// no new assignment. A failed close is different: "x" is already written by then, and only the
// code 6 tells of the error.
TEST_F(ChannelTest, AFailedOpenOrCloseOfANamedFileIsReported) {
    fake::state().openError = 5;
    assignChannel(channel, "out.txt", 7);
    openForWriting(channel);
    EXPECT_EQ(ioResult, 5);
    EXPECT_EQ(channel.mode, ChannelMode::closed);

    ioResult = 0;
    fake::state().openError = 0;
    fake::state().closeError = 6;
    openForWriting(channel);
    ASSERT_EQ(channel.mode, ChannelMode::output);
    put("x");
    closeChannel(channel);
    EXPECT_EQ(ioResult, 6);
    EXPECT_EQ(channel.mode, ChannelMode::closed) << "the close completes all the same";
    EXPECT_EQ(fake::output(7), "x");
}

// A line end flushes a device's buffer, so each line is one write: 3 + 2 and 2 + 2 characters with
// the CR LF. Before the line end nothing is written.
TEST_F(ChannelTest, DeviceGetsOneWritePerLine) {
    openOutput(true);
    put("abc");
    EXPECT_TRUE(fake::state().writes.empty());
    writeLine(channel);
    put("de");
    writeLine(channel);
    EXPECT_EQ(fake::writeSizes(), (std::vector<std::size_t>{5, 4}));
    EXPECT_EQ(fake::output(), "abc\r\nde\r\n");
}

// 126 characters and the CR LF fill the buffer exactly. It is transferred because it is full, and
// the flush at the line end then makes a second write, of 0 characters.
TEST_F(ChannelTest, StatementOf126CharactersOnADevice) {
    openOutput(true);
    put(std::string(126, 'x'));
    writeLine(channel);
    EXPECT_EQ(fake::writeSizes(), (std::vector<std::size_t>{128, 0}));
}

// The CR LF may be split between two writes. With 127 characters ahead the CR completes the block
// of 128 and the LF goes alone into the next write, giving 128 and 1. With 125 both fit at 127 and
// one write is enough. A disk file gives the same sizes, except that its last write waits for the
// close.
TEST_F(ChannelTest, ALineEndAtEachPlaceNearTheBufferEnd) {
    struct Case {
        bool device;
        std::size_t before;              // the characters already in the buffer
        std::vector<std::size_t> sizes;  // the writes, a disk file's last one at its close
    };
    for (const Case& c :
         {Case{true, 0, {2}}, Case{true, 125, {127}}, Case{true, 126, {128, 0}}, Case{true, 127, {128, 1}},
          Case{false, 125, {127}}, Case{false, 126, {128, 0}}, Case{false, 127, {128, 1}}}) {
        fake::reset();
        channel = TextChannel{};
        openOutput(c.device);
        put(std::string(c.before, 'w'));
        writeLine(channel);
        if (!c.device) closeChannel(channel);
        EXPECT_EQ(ioResult, 0);
        EXPECT_EQ(fake::writeSizes(), c.sizes) << c.device << " " << c.before;
        EXPECT_EQ(fake::output(), std::string(c.before, 'w') + "\r\n") << c.device << " " << c.before;
    }
}

TEST_F(ChannelTest, StatementOf300CharactersOnADevice) {
    openOutput(true);
    put(std::string(300, 'x'));
    writeLine(channel);
    // 300 + 2 characters make two full blocks and 302 - 256 = 46 at the flush.
    EXPECT_EQ(fake::writeSizes(), (std::vector<std::size_t>{128, 128, 46}));
    EXPECT_EQ(fake::output(), std::string(300, 'x') + "\r\n");
}

// A line end does not flush a disk file. Each line is 18 characters and a CR LF, so ten lines make
// 200 bytes: one block of 128 as the buffer fills, and 72 at the close.
TEST_F(ChannelTest, DiskFileGetsBlocksAndTheRestAtClose) {
    openOutput(false);
    for (int i = 0; i < 10; ++i) {
        put("line " + std::to_string(i) + " of the file");
        writeLine(channel);
    }
    closeChannel(channel);
    const auto sizes = fake::writeSizes();
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 128u);
    EXPECT_EQ(sizes[0] + sizes[1], 10u * 20u);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
}

// The close transfers the buffer without asking whether anything is in it, so one write of length
// 0 is expected.
TEST_F(ChannelTest, CloseOfAnEmptyBufferWritesZeroCharacters) {
    openOutput(false);
    closeChannel(channel);
    EXPECT_EQ(fake::writeSizes(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(ioResult, 0);
}

TEST_F(ChannelTest, ClosingTwiceGives103) {
    openOutput(false);
    closeChannel(channel);
    // The first close has already made its own write, so the count is taken after it and must not
    // grow.
    const std::size_t writes = fake::state().writes.size();
    closeChannel(channel);
    EXPECT_EQ(ioResult, 103);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
    EXPECT_EQ(fake::state().writes.size(), writes);
}

TEST_F(ChannelTest, PuttingOnAChannelNotOpenGives105) {
    assignChannel(channel, "", 0);
    EXPECT_FALSE(putCharacters(channel, "a", 1));
    EXPECT_EQ(ioResult, 105);
    EXPECT_EQ(channel.bufferPosition, 0);
}

// A zeroed record has mode 0, which differs from closed. The open tells the two apart: it reports
// 102 and leaves the mode as it was, whereas a closed record may be opened.
TEST_F(ChannelTest, OpeningARecordThatIsNoChannelGives102) {
    channel = TextChannel{};
    openForWriting(channel);
    EXPECT_EQ(ioResult, 102);
    EXPECT_EQ(channel.mode, ChannelMode{0});
}

TEST_F(ChannelTest, ReopeningAnOpenChannelClosesItFirst) {
    openOutput(false);
    put("pending");
    openForWriting(channel);
    EXPECT_EQ(fake::output(), "pending");
    EXPECT_EQ(channel.mode, ChannelMode::output);
    EXPECT_EQ(channel.bufferPosition, 0);
}

// The first error is kept: while ioResult is not 0 the puts return without touching the buffer,
// and the 5 is still there at the end.
TEST_F(ChannelTest, NothingIsPutOnceIoResultIsSet) {
    openOutput(true);
    ioResult = 5;
    EXPECT_FALSE(putCharacters(channel, "abc", 3));
    putBlanks(channel, 4);
    writeLine(channel);
    EXPECT_EQ(channel.bufferPosition, 0);
    EXPECT_TRUE(fake::state().writes.empty());
    EXPECT_EQ(ioResult, 5);
}

// putCharacters returns true here, so a caller can tell an empty put from a refused one, which
// returns false.
TEST_F(ChannelTest, ACountOfZeroChangesNothing) {
    openOutput(true);
    EXPECT_TRUE(putCharacters(channel, "", 0));
    putBlanks(channel, 0);
    EXPECT_EQ(channel.bufferPosition, 0);
    EXPECT_TRUE(fake::state().writes.empty());
}

// The check of ioResult is made on entry to a put, not between its blocks. Although the first
// block fails, the same put keeps filling and emptying the buffer, so 300 - 2 * 128 = 44
// characters remain at the end. The failed block is not tried again.
TEST_F(ChannelTest, AFailedTransferLosesTheBufferButTheLoopGoesOn) {
    openOutput(false);
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::error, 5};
    put(std::string(300, 'y'));
    EXPECT_EQ(ioResult, 5);
    EXPECT_EQ(channel.bufferPosition, 44);
    EXPECT_EQ(fake::writeSizes(), (std::vector<std::size_t>{128}));
    EXPECT_EQ(channel.mode, ChannelMode::output);
}

// A disk file that takes 100 of 128 bytes gives 101, and the put of 128 reaches the transfer
// without a flush, as it fills the buffer. On a device 1 of the 4 bytes of "ab" and its CR LF is
// taken, the rest is dropped, and ioResult stays 0.
TEST_F(ChannelTest, AShortWriteIsAnErrorOnlyForADiskFile) {
    openOutput(false);
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::shortCount, 100};
    put(std::string(128, 'z'));
    EXPECT_EQ(ioResult, 101);

    ioResult = 0;
    fake::reset();
    channel = TextChannel{};
    openOutput(true);
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::shortCount, 1};
    put("ab");
    writeLine(channel);
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(fake::output(), "a");
}

TEST_F(ChannelTest, AWriteThatTakesNothingIsAFaultOnlyOnADevice) {
    for (const bool device : {true, false}) {
        fake::reset();
        channel = TextChannel{};
        openOutput(device);
        fake::state().handlers[platform::criticalErrorInterrupt] = criticalErrorEntry;
        fake::state().writeFailures[1] = {fake::WriteFailure::Kind::nothingTaken, 0};
        // 126 characters and the CR LF fill the buffer, so the disk file is written within
        // writeLine too and no close is needed to see its 101.
        put(std::string(126, 'n'));
        writeLine(channel);
        EXPECT_EQ(ioResult, device ? 160 : 101) << device;
        EXPECT_EQ(channel.bufferPosition, 0);
    }
}

// The buffer is emptied even though its write failed, so the 3 characters are lost and would not
// be repeated by the next flush.
TEST_F(ChannelTest, AFailedFlushStillLeavesTheChannelOpen) {
    openOutput(true);
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::error, 6};
    put("a");
    writeLine(channel);
    EXPECT_EQ(ioResult, 6);
    EXPECT_EQ(channel.bufferPosition, 0);
    EXPECT_EQ(channel.mode, ChannelMode::output);
}

// The code of the failed transfer is reported, but it does not keep the close from finishing;
// otherwise the channel could never leave the output mode.
TEST_F(ChannelTest, AFailedCloseTransferStillCloses) {
    openOutput(false);
    put("x");
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::error, 5};
    closeChannel(channel);
    EXPECT_EQ(ioResult, 5);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
}

// Covers handle 1 after writing and handle 0 after reading. The search is anchored at the start of
// each recorded call, so only a call that begins with "close" counts.
TEST_F(ChannelTest, StandardHandlesAreNeverClosed) {
    openOutput(false);
    closeChannel(channel);
    assignChannel(channel, "", 0);
    openForReading(channel);
    closeChannel(channel);
    for (const std::string& call : fake::state().calls) EXPECT_EQ(call.rfind("close", 0), std::string::npos) << call;
}

}  // namespace
}  // namespace runtime

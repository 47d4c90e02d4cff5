/*
 * Runs the writers of strings, booleans and integers on a text channel over a fake platform, and
 * compares the characters and transfers that come out. A value goes into the channel's buffer, the
 * buffer goes to the fake when it fills or the channel is closed, and the fake keeps what it got
 * for the comparison. Errors come back through the shared ioResult, so it is cleared together with
 * the fake before a channel is opened. A separate test at the end covers storing a string into one
 * of smaller capacity.
 */
#include "runtime/write_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "runtime/frame.h"

namespace runtime {
namespace {

// A disk-file channel whose buffer is read after each value.
class WriterTest : public ::testing::Test {
   protected:
    TextChannel channel{};

    // Besides running before each test, this is called again inside the loops over cases, so that
    // a case starts with empty output and no error left from the one before. The fake is reset
    // first, because the opening that follows already works on it.
    void SetUp() override {
        fake::reset();
        ioResult = 0;
        assignChannel(channel, "", 0);
        openForWriting(channel);
    }

    // Closing is what brings a short text out of the buffer, so the output is read after it. The
    // channel is then closed: another write needs SetUp first.
    std::string written() {
        closeChannel(channel);
        return fake::output();
    }
};

// A length byte set by hand beyond the capacity writes only what the
// string holds, never the bytes that follow it in memory.
TEST_F(WriterTest, AStringWritesNoMoreThanItHolds) {
    // The X bytes lie right behind the string, so a writer that trusted the length of 200 would
    // show them in the output. The padding too must count from the capacity: width 6 less 4
    // characters gives the two blanks expected.
    struct {
        ShortString<4> text{};
        char after[8] = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
    } record;
    record.text = shortString("abcd");
    record.text.length = 200;
    writeString(channel, record.text, 6);
    EXPECT_EQ(written(), "  abcd");
}

// The width is a minimum: "abc" in 20 gets 17 blanks in front, while a width of 2, 0 or -5 neither
// cuts the text nor adds to it. Line ends inside a text pass unchanged.
TEST_F(WriterTest, Strings) {
    struct Case {
        const char* text;
        std::int16_t width;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 20, "                 abc"},
        {"abc", 2, "abc"},
        {"abc", 0, "abc"},
        {"abc", -5, "abc"},
        {"", 3, "   "},
        {"", 0, ""},
        {"a\r\nb", 0, "a\r\nb"},
    };
    for (const Case& c : cases) {
        SetUp();
        writeString(channel, c.text, static_cast<std::uint8_t>(std::strlen(c.text)), c.width);
        EXPECT_EQ(written(), c.expected) << c.text << " width " << c.width;
    }
}

TEST_F(WriterTest, AnEmptyStringOfNoWidthPutsNothingEvenOnAClosedChannel) {
    TextChannel closed{};
    assignChannel(closed, "", 0);
    writeString(closed, "", 0, 0);
    EXPECT_EQ(ioResult, 0);
    // The same empty text now needs two blanks, and putting those is what meets the closed
    // channel.
    writeString(closed, "", 0, 2);
    EXPECT_EQ(ioResult, 105);
}

TEST_F(WriterTest, Booleans) {
    struct Case {
        Boolean value;
        std::int16_t width;
        const char* expected;
    };
    // Any byte but 0 counts as true, not just 1, so 2 and 255 must print TRUE as well.
    const Case cases[] = {{1, 0, "TRUE"}, {2, 0, "TRUE"}, {255, 6, "  TRUE"}, {0, 7, "  FALSE"}, {0, -1, "FALSE"}};
    for (const Case& c : cases) {
        SetUp();
        writeBoolean(channel, c.value, c.width);
        EXPECT_EQ(written(), c.expected) << int(c.value);
    }
}

TEST_F(WriterTest, Integers) {
    struct Case {
        std::int32_t value;
        std::int16_t width;
        const char* expected;
    };
    // INT32_MIN has no positive counterpart in 32 bits, so its digits can't come from plain
    // negation. With its sign it takes 11 characters: width 12 adds one blank, and width 3 must
    // not cut it.
    const Case cases[] = {
        {0, 0, "0"},
        {9, 5, "    9"},
        {-123, 0, "-123"},
        {32767, 0, "32767"},
        {-32768, 0, "-32768"},
        {2147483647, 0, "2147483647"},
        {INT32_MIN, 12, " -2147483648"},
        {INT32_MIN, 3, "-2147483648"},
        {10, -4, "10"},
    };
    for (const Case& c : cases) {
        SetUp();
        writeInteger(channel, c.value, c.width);
        EXPECT_EQ(written(), c.expected) << c.value;
    }
}

TEST_F(WriterTest, AFieldOnAChannelNotOpenGives105AndPutsNothing) {
    TextChannel closed{};
    assignChannel(closed, "", 0);
    writeInteger(closed, 42, 10);
    EXPECT_EQ(ioResult, 105);
    EXPECT_EQ(closed.bufferPosition, 0);
}

TEST_F(WriterTest, AFieldSpanningAFailedBlockStillPassesThrough) {
    fake::state().writeFailures[1] = {fake::WriteFailure::Kind::error, 5};
    // 120 blanks leave 8 places in the buffer of 128. The digits 0 to 7 fill it and set off the
    // transfer that fails with 5; 8 and 9 still go into the emptied buffer, hence a position of 2.
    putBlanks(channel, 120);
    writeString(channel, "0123456789", 10, 0);
    EXPECT_EQ(ioResult, 5);
    EXPECT_EQ(channel.bufferPosition, 2);
}

// Fields that end at every place of the buffer, and run past its end, reach
// a file in the same writes as their fill blanks and texts put one by one:
// a field laid out in the buffer at once never takes the place of a
// transfer.
TEST_F(WriterTest, FieldsReachTheFileAsTheirPutsWould) {
    struct Field {
        std::function<void(TextChannel&)> write;
        std::string text;
        std::int16_t width;
    };
    const Field fields[] = {
        {[](TextChannel& c) { writeString(c, "abc", 3, 5); }, "abc", 5},
        {[](TextChannel& c) { writeString(c, "", 0, 4); }, "", 4},
        {[](TextChannel& c) { writeInteger(c, -123, 0); }, "-123", 0},
        {[](TextChannel& c) { writeInteger(c, 7, 130); }, "7", 130},
        {[](TextChannel& c) { writeBoolean(c, 1, 6); }, "TRUE", 6},
    };
    for (const Field& field : fields) {
        // Starting points from 0 to 129 take in each place of a 128-character buffer and the first
        // two after a wrap. Three fields in a row then also start where the previous one ended.
        for (int ahead = 0; ahead < 130; ++ahead) {
            std::vector<std::string> writes[2];
            std::string buffered[2];
            for (const bool byWriter : {true, false}) {
                // The pass before ends without a close, so the channel is replaced by a fresh one
                // to drop its buffered characters.
                channel = TextChannel{};
                SetUp();
                putBlanks(channel, static_cast<std::uint16_t>(ahead));
                for (int i = 0; i < 3; ++i) {
                    if (byWriter) {
                        field.write(channel);
                        continue;
                    }
                    const auto length = static_cast<std::int16_t>(field.text.size());
                    // The test against the length must come before the subtraction is cast: width
                    // 0 with "-123" would otherwise turn -4 into 65532 blanks.
                    if (field.width > length) putBlanks(channel, static_cast<std::uint16_t>(field.width - length));
                    if (length > 0) putCharacters(channel, field.text.data(), static_cast<std::uint16_t>(length));
                }
                // The transfers are kept one by one, not joined, so a block split at another place
                // shows up even when the text as a whole is the same.
                for (const fake::Write& write : fake::state().writes) writes[byWriter].push_back(write.bytes);
                buffered[byWriter] = std::string(channel.buffer, channel.bufferPosition);
            }
            ASSERT_EQ(writes[true], writes[false]) << field.text << ", " << ahead << " ahead";
            ASSERT_EQ(buffered[true], buffered[false]) << field.text << ", " << ahead << " ahead";
        }
    }
}

}  // namespace
}  // namespace runtime

namespace runtime {
namespace {

// The second text has 23 characters, of which the first 15 stay, and the length says 15 and not
// 23. Storing the empty text last shows that the length is set anew, whatever the string held
// before.
TEST(ShortStrings, ABoundedStoreKeepsWhatFits) {
    ShortString<15> name{};
    assignString(shortString("Sepatu Hitam"), name);
    EXPECT_EQ(std::string(name.characters, name.length), "Sepatu Hitam");
    assignString(shortString("Sepatu Hitam Kulit Asli"), name);
    EXPECT_EQ(name.length, 15);
    EXPECT_EQ(std::string(name.characters, name.length), "Sepatu Hitam Ku");
    assignString(shortString(""), name);
    EXPECT_EQ(name.length, 0);
}

}  // namespace
}  // namespace runtime

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "real_reference.h"
#include "runtime/frame.h"
#include "runtime/write_values.h"

namespace runtime {
namespace {

using reference::bytes;
using reference::hex;

// Gives the whole field as the platform received it. The text stays in the buffer until
// closeChannel transfers it, so the output may only be read after the close.
std::string written(Real48 value, int width, int decimals) {
    fake::reset();
    TextChannel channel{};
    assignChannel(channel, "", 0);
    openForWriting(channel);
    writeReal(channel, value, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals));
    closeChannel(channel);
    return fake::output();
}

// The first byte is the binary exponent, with 0x81 for 2^0; the last holds the sign in its top bit
// and the highest fraction bits below it. For price, 0x8F gives 2^14 = 16384, and the fraction 1 +
// 0x43/128 + 0x50/32768 = 1.52587890625 makes it 25000.
constexpr Real48 pi = {{0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};
constexpr Real48 price = {{0x8F, 0, 0, 0, 0x50, 0x43}};
constexpr Real48 total = {{0x91, 0, 0, 0, 0x24, 0x74}};

TEST(WriteReal, Table) {
    struct Case {
        Real48 value;
        int width;
        int decimals;
        const char* text;
    };
    // A negative count of decimals selects the scientific form, which shows width - 6 digits but
    // at least 2 and at most 11. Otherwise the form is fixed, with at most 11 decimals; past the
    // 11 significant digits it is filled with zeros, as in 3.14159265360. Halves round away from
    // zero: 1.25E+05 becomes 1.3E+05, 9.5 becomes 10 and 0.25 becomes 0.3. The sign is kept even
    // when only zeros are left, as in "-0" for -0.03125.
    const Case cases[] = {
        {price, 17, -1, " 2.5000000000E+04"},
        {bytes(0xC9, 0x39, 0x1B, 0xEA, 0x70, 0x5E), 17, -1, " 8.2066270599E+21"},
        {total, 17, -1, " 1.2500000000E+05"},
        {pi, 17, -1, " 3.1415926536E+00"},
        {pi, 8, -1, " 3.1E+00"},
        {pi, 0, -1, " 3.1E+00"},
        {pi, -7, -1, " 3.1E+00"},
        {pi, 12, -1, " 3.14159E+00"},
        {pi, 20, -1, "    3.1415926536E+00"},
        {price, 0, -1, " 2.5E+04"},
        {total, 0, -1, " 1.3E+05"},
        {bytes(0xA5, 0xFC, 0x3F, 0xB7, 0x43, 0x3A), 17, -1, " 1.0000000000E+11"},
        {Real48{}, 17, -1, " 0.0000000000E+00"},
        {bytes(0x81, 0, 0, 0, 0, 0x80), 17, -1, "-1.0000000000E+00"},
        {bytes(0, 0, 0, 0, 0, 0x80), 17, -1, "-0.0000000000E+00"},
        {bytes(0x01, 0, 0, 0, 0, 0), 17, -1, " 2.9387358771E-39"},
        {bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F), 17, -1, " 1.7014118346E+38"},
        {price, 0, 2, "25000.00"},
        {pi, 10, 2, "      3.14"},
        {pi, 0, 0, "3"},
        {bytes(0x84, 0, 0, 0, 0, 0x18), 0, 0, "10"},
        {pi, 0, 11, "3.14159265360"},
        {pi, 0, 12, "3.14159265360"},
        {pi, 0, 15, "3.14159265360"},
        {bytes(0x7F, 0, 0, 0, 0, 0), 0, 1, "0.3"},
        {bytes(0x7D, 0, 0, 0, 0, 0x80), 0, 1, "-0.1"},
        {bytes(0x7C, 0, 0, 0, 0, 0x80), 0, 0, "-0"},
        {*reference::nearest(reference::parseDecimal("0.0009")), 0, 5, "0.00090"},
        {*reference::nearest(reference::parseDecimal("0.0009")), 0, 2, "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.value, c.width, c.decimals), c.text) << hex(c.value) << " " << c.width << ":" << c.decimals;
    }
}

// The text of every width and count of decimals: fill blanks only on the
// left, the layout of its form, and a value within half a unit of its last
// place (plus the roundings of the scaling) of the exact one.
TEST(WriteReal, GridObeysTheLayoutAndTheValue) {
    // The fixed seed makes every run test the same values, so a failure can be repeated.
    reference::Generator generator(0x5EED0006);
    std::vector<Real48> values{Real48{},
                               bytes(0, 0, 0, 0, 0, 0x80),
                               pi,
                               price,
                               total,
                               bytes(0x01, 0, 0, 0, 0, 0),
                               bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F),
                               bytes(0xA5, 0xFC, 0x3F, 0xB7, 0x43, 0x3A)};
    for (int i = 0; i < 60; ++i) values.push_back(generator.value());
    for (int i = 0; i < 20; ++i) values.push_back(generator.value(100, 160));
    for (const Real48& value : values) {
        // The sign is read from the bytes, because a rational zero has no sign while a negative
        // zero is written with its minus.
        const bool negative = (value.bytes[5] & 0x80) != 0;
        const mpq_class exact = reference::exact(value);
        for (int width = -3; width <= 70; ++width) {
            for (int decimals = -1; decimals <= 15; ++decimals) {
                const std::string field = written(value, width, decimals);
                const std::size_t textStart = field.find_first_not_of(' ');
                ASSERT_NE(textStart, std::string::npos);
                // A positive scientific text starts with its blank sign slot.
                const std::size_t blanks = decimals < 0 && !negative ? textStart - 1 : textStart;
                const std::string text = field.substr(blanks);
                // A width smaller than the text adds no blanks and cuts nothing off. For pi at
                // width 20 the first visible character is at index 4; one blank of those is the
                // sign slot, so 3 are fill and the text has 17 characters.
                ASSERT_EQ(blanks, width > static_cast<int>(text.size()) ? width - text.size() : 0u) << field;
                ASSERT_EQ(text[0] == '-', negative) << field;
                mpq_class place;
                if (decimals < 0) {
                    // The 6 characters besides the digits are the sign slot, the point, the E, the
                    // exponent's sign and its two digits. Width 12 leaves 6 digits, as in "
                    // 3.14159E+00", with the E at index 6 + 2 = 8.
                    const int n = std::clamp(width - 6, 2, 11);
                    ASSERT_EQ(text.size(), static_cast<std::size_t>(n + 6)) << field;
                    ASSERT_EQ(text[2], '.') << field;
                    ASSERT_EQ(text[n + 2], 'E') << field;
                    ASSERT_TRUE(text[n + 3] == '+' || text[n + 3] == '-') << field;
                    const int exponent = std::stoi(text.substr(static_cast<std::size_t>(n + 3)));
                    ASSERT_LE(std::abs(exponent), 39) << field;
                    // Zero is the one value whose leading digit may be 0; any other must be
                    // normalised.
                    if (exact != 0) {
                        ASSERT_NE(text[1], '0') << field;
                    }
                    // The weight of the last digit shown. With n = 2 and exponent 0 it is 10^-1,
                    // so 3.1 may be off by 0.05.
                    place = reference::powerOfTen(exponent - n + 1);
                } else {
                    const int d = std::min(decimals, 11);
                    const std::size_t point = text.find('.');
                    ASSERT_EQ(point == std::string::npos, d == 0) << field;
                    if (d > 0) {
                        ASSERT_EQ(text.size() - point - 1, static_cast<std::size_t>(d)) << field;
                    }
                    // A conversion has 11 significant digits, so the last meaningful place is the
                    // coarser of the last decimal and the eleventh digit. For pi with 11 decimals
                    // that is 10^-10, not 10^-11, since the final 0 is only filled in.
                    const DecimalDigits digits = realToDigits(value, static_cast<std::int16_t>(d));
                    place = reference::powerOfTen(std::max(-d, digits.exponent - 10));
                }
                const mpq_class shown = reference::parseDecimal(text.substr(text[0] == ' ' ? 1 : 0));
                const mpq_class error = reference::absolute(shown - exact);
                // The second term grows with the value. For 25000 at width 17 half a place is
                // 0.0000005, and 25000 / 2^35 allows about 0.0000007 more.
                const mpq_class allowed = place / 2 + reference::absolute(exact) / mpq_class(mpz_class(1) << 35);
                ASSERT_LE(error, allowed) << hex(value) << " written " << field;
            }
        }
    }
}

// The field of every generated value at the programs' width, and at one
// other width and count of decimals in turn, exactly as the step-by-step
// conversion lays it out.
TEST(WriteReal, GeneratedValuesGiveTheFieldsOfTheStepByStepConversion) {
    // Each field, at most 76 characters, stays in the buffer, which is read
    // and emptied after it.
    TextChannel channel{};
    assignChannel(channel, "", 0);
    // The mode is set by hand instead of opening, so no transfer operation is installed. That
    // works only because each field starts at position 0 and never fills the 128-byte buffer; a
    // longer field would need a transfer.
    channel.mode = ChannelMode::output;
    ioResult = 0;
    auto field = [&](const Real48& value, int width, int decimals) {
        channel.bufferPosition = 0;
        writeReal(channel, value, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals));
        return std::string(channel.buffer, channel.bufferPosition);
    };
    int width = -2;
    int decimals = -2;
    for (const Real48& value : reference::generatedValues(0x5EED0007, 300'000)) {
        ASSERT_EQ(field(value, 17, -1), reference::fieldText(value, 17, -1)) << hex(value);
        // Width runs through 27 values and decimals through 16. The two counts have no common
        // factor, so all 432 pairs come up in turn, including negative widths and counts.
        width = width == 24 ? -2 : width + 1;
        decimals = decimals == 13 ? -2 : decimals + 1;
        ASSERT_EQ(field(value, width, decimals), reference::fieldText(value, width, decimals))
            << hex(value) << " " << width << ":" << decimals;
    }
}

// The programs' field of the values beside the carries of the rounding,
// where the last six digits carry into the first five or past the first
// digit, exactly as the step-by-step conversion lays it out.
TEST(WriteReal, ValuesBesideCarriesGiveTheFieldsOfTheStepByStepConversion) {
    for (const Real48& value : reference::valuesBesideCarries()) {
        ASSERT_EQ(written(value, 17, -1), reference::fieldText(value, 17, -1)) << hex(value);
    }
}

// What a run of fields puts into a channel to a file: the writes made, the
// code in ioResult and what is left in the buffer.
struct Transfers {
    std::vector<std::string> writes;
    std::uint16_t code;
    std::string buffered;
};

// Runs put on a newly opened channel and takes the results without closing it, so that what is
// still buffered can be compared as well. ioResult is copied before it is cleared; left set, it
// would block every put of the next run.
template <class Put>
Transfers transfersOf(const std::map<int, fake::WriteFailure>& failures, Put put) {
    fake::reset();
    fake::state().writeFailures = failures;
    TextChannel channel{};
    assignChannel(channel, "", 0);
    openForWriting(channel);
    put(channel);
    Transfers result{{}, ioResult, std::string(channel.buffer, channel.bufferPosition)};
    for (const fake::Write& write : fake::state().writes) result.writes.push_back(write.bytes);
    ioResult = 0;
    return result;
}

// Fields that the writer lays out in the buffer itself reach the file in
// the same writes, with the same failures, as their fill blanks and texts
// put with putBlanks and putCharacters: fields end at every place of the
// buffer and run past its end.
TEST(WriteReal, FieldsReachTheFileAsTheirPutsWould) {
    const auto values = reference::generatedValues(0x5EED0008, 40);
    // No failure, an error 29 on the second write, and a first write that takes only 100 bytes.
    // After a failure the later puts are refused, so the writer must stop at the same character:
    // if the fill blanks meet the error, the text behind them is not put either.
    const std::map<int, fake::WriteFailure> failures[] = {
        {}, {{2, {fake::WriteFailure::Kind::error, 29}}}, {{1, {fake::WriteFailure::Kind::shortCount, 100}}}};
    for (const int width : {17, 18, 23, 40}) {
        for (const auto& failure : failures) {
            std::string lead;
            // The text ahead grows from 1 to 24 characters and shifts all fields by one each time.
            // At width 17 with 9 ahead, the seventh field ends exactly at 9 + 7 * 17 = 128; with
            // 10 ahead its last character belongs to the next block.
            for (std::size_t start = 0; start < 24; ++start) {
                lead.push_back('x');
                const Transfers written = transfersOf(failure, [&](TextChannel& channel) {
                    writeString(channel, lead.data(), static_cast<std::uint8_t>(lead.size()), 0);
                    for (const Real48& value : values) writeReal(channel, value, static_cast<std::int16_t>(width), -1);
                });
                const Transfers put = transfersOf(failure, [&](TextChannel& channel) {
                    writeString(channel, lead.data(), static_cast<std::uint8_t>(lead.size()), 0);
                    for (const Real48& value : values) {
                        // The reference text is taken at width 17, where the scientific form has
                        // its full 17 characters. Anything wider is pure fill, 23 blanks at width
                        // 40.
                        const std::string text = reference::fieldText(value, 17, -1);
                        if (width > 17) putBlanks(channel, static_cast<std::uint16_t>(width - 17));
                        putCharacters(channel, text.data(), static_cast<std::uint16_t>(text.size()));
                    }
                });
                const std::string where =
                    "width " + std::to_string(width) + ", " + std::to_string(lead.size()) + " ahead";
                ASSERT_EQ(written.writes, put.writes) << where;
                ASSERT_EQ(written.code, put.code) << where;
                ASSERT_EQ(written.buffered, put.buffered) << where;
                // Two empty lists would also compare equal, so this makes sure that blocks were
                // really written.
                ASSERT_FALSE(written.writes.empty());
            }
        }
    }
}

// A transfer operation of a program's own may leave the buffer anywhere, or
// its fields no longer describing it: a field that crosses the end of the
// buffer goes on from there as the put of its text goes on, whatever the
// transfer left, at every place of the buffer where the field starts.
TEST(WriteReal, FieldsCrossingTheEndGoOnAsTheirPutsWouldWhateverTheTransferLeaves) {
    struct Leaves {
        std::uint16_t position;
        std::uint16_t bufferSize;
        std::uint16_t code;
    };
    static std::vector<std::string> transfers;
    static Leaves leaves;
    const ChannelOperation transfer = [](TextChannel& channel) -> std::uint16_t {
        transfers.emplace_back(channel.buffer, channel.bufferPosition);
        channel.bufferPosition = leaves.position;
        channel.bufferSize = leaves.bufferSize;
        return leaves.code;
    };
    struct Outcome {
        std::vector<std::string> transfers;
        std::string buffered;
        std::uint16_t position;
        std::uint16_t code;
        bool operator==(const Outcome&) const = default;
    };
    auto outcome = [&](std::uint16_t start, auto put) {
        TextChannel channel{};
        assignChannel(channel, "", 0);
        channel.mode = ChannelMode::output;
        channel.transferOperation = transfer;
        for (std::uint16_t i = 0; i < channelBufferSize; ++i) channel.buffer[i] = static_cast<char>('a' + i % 26);
        channel.bufferPosition = start;
        transfers.clear();
        ioResult = 0;
        put(channel);
        Outcome result{transfers, std::string(channel.buffer, std::min<std::uint16_t>(channel.bufferPosition, 128)),
                       channel.bufferPosition, ioResult};
        ioResult = 0;
        return result;
    };
    const Leaves left[] = {{0, 128, 0},   {0, 128, 29},  {5, 128, 0},   {100, 128, 0}, {111, 128, 0},
                           {112, 128, 0}, {120, 128, 0}, {127, 128, 0}, {0, 64, 0},    {128, 128, 0}};
    const auto values = reference::generatedValues(0x5EED0009, 6);
    for (const Leaves& l : left) {
        leaves = l;
        for (std::uint16_t start = 100; start < channelBufferSize; ++start) {
            for (const Real48& value : values) {
                const std::string text = reference::fieldText(value, 17, -1);
                const Outcome written = outcome(start, [&](TextChannel& c) { writeReal(c, value, 17, -1); });
                const Outcome put = outcome(start, [&](TextChannel& c) {
                    putCharacters(c, text.data(), static_cast<std::uint16_t>(text.size()));
                });
                ASSERT_TRUE(written == put)
                    << "from " << start << ", transfer leaving " << l.position << " " << l.bufferSize << " " << l.code
                    << ": " << written.buffered << " / " << put.buffered;
            }
        }
    }
}

TEST(WriteReal, NothingIsPutOnceIoResultIsSet) {
    fake::reset();
    TextChannel channel{};
    assignChannel(channel, "", 0);
    openForWriting(channel);
    // Set after the open, so that the refusal is that of writeReal itself; neither the fill blanks
    // of width 30 nor the text may enter the buffer.
    ioResult = 6;
    writeReal(channel, pi, 30, -1);
    EXPECT_EQ(channel.bufferPosition, 0);
    // No fixture resets ioResult here, so the 6 would otherwise stay set for whatever test runs
    // next.
    ioResult = 0;
}

}  // namespace
}  // namespace runtime

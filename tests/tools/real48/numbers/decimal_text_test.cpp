// The decimal grammar that every reader of the tool holds its text to, and
// the one layout of every shortest decimal it writes.
#include "numbers/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "numbers/convert.h"
#include "numbers/ieee.h"

namespace {

using real48tool::DecimalFault;
using real48tool::DecimalScan;
using real48tool::IeeeFormat;

// The reason a Real48 reader gives for refusing the text, or "" when it reads it.
std::string real48Refusal(std::string_view text) {
    // The value read is thrown away, since only acceptance matters here. A refusal arrives as a
    // Failure, whose message is copied into the returned string before the exception object goes.
    try {
        real48tool::fromDecimal(text);
    } catch (const real48tool::Failure& failure) {
        return failure.what();
    }
    return {};
}

// True only when the fast and the exact reader both accept the text. The values they read are not
// compared here.
bool ieeeReads(IeeeFormat format, std::string_view text) {
    // Ten bytes hold the widest format, f80; f32 and f64 fill only the first 4 or 8 of them.
    unsigned char bytes[10];
    return real48tool::parseNearest(format, text, bytes) && real48tool::parseNearestExact(format, text, bytes);
}

// The members after end have defaults, so a row for a refused text can stop at the place of the
// fault.
struct ScanCase {
    std::string_view text;
    DecimalFault fault;
    std::size_t end;  // where the scan stopped
    // The parts, of a text that holds to the grammar.
    bool negative = false;
    bool zero = false;
    // Powers of ten, with any written exponent already added in. In "120.50" the last digit stands
    // for hundredths and the first for hundreds, so exponent is -2 and leading is 2.
    std::int64_t exponent = 0;  // of the last digit
    std::int64_t leading = 0;   // of the first digit that is not 0
};

// The limit applies to the written exponent before the digits after the point are taken off, which
// is why "0.001e99999999999" is expected at cap - 3 and not at cap.
constexpr std::int64_t cap = 9'999'999'999;  // the exponent that more digits count as

// Rows are grouped by fault. For a refused text, end is the index of the first character that
// could not be used: "1e+" gives 3, past the sign, and "0x3ff0000000000000" gives 1, because the
// leading 0 already reads as a number.
const ScanCase scanCases[] = {
    {"1", DecimalFault::none, 1, false, false, 0, 0},
    {"+1", DecimalFault::none, 2, false, false, 0, 0},
    {"-1", DecimalFault::none, 2, true, false, 0, 0},
    {"007", DecimalFault::none, 3, false, false, 0, 0},
    {"-0", DecimalFault::none, 2, true, true, 0, 0},
    {"00.5", DecimalFault::none, 4, false, false, -1, -1},
    {".5", DecimalFault::none, 2, false, false, -1, -1},
    {"5.", DecimalFault::none, 2, false, false, 0, 0},
    {"-.25", DecimalFault::none, 4, true, false, -2, -1},
    {"120.50", DecimalFault::none, 6, false, false, -2, 2},
    {"0.00012", DecimalFault::none, 7, false, false, -5, -4},
    {"1e5", DecimalFault::none, 3, false, false, 5, 5},
    {"1e+05", DecimalFault::none, 5, false, false, 5, 5},
    {"1E-5", DecimalFault::none, 4, false, false, -5, -5},
    {"2.5e-3", DecimalFault::none, 6, false, false, -4, -3},
    {"1e99999999999999", DecimalFault::none, 16, false, false, cap, cap},
    {"1e-99999999999999", DecimalFault::none, 17, false, false, -cap, -cap},
    {"0.001e99999999999", DecimalFault::none, 17, false, false, cap - 3, cap - 3},
    {"0e99999999999", DecimalFault::none, 13, false, true, cap, 0},
    {"", DecimalFault::noDigits, 0},
    {".", DecimalFault::noDigits, 1},
    {"+", DecimalFault::noDigits, 1},
    {"-", DecimalFault::noDigits, 1},
    {"e5", DecimalFault::noDigits, 0},
    {" 1", DecimalFault::noDigits, 0},
    {"--1", DecimalFault::noDigits, 1},
    {"+-1", DecimalFault::noDigits, 1},
    {"inf", DecimalFault::noDigits, 0},
    {"-inf", DecimalFault::noDigits, 1},
    {"nan", DecimalFault::noDigits, 0},
    {"1e", DecimalFault::exponentWithoutDigits, 2},
    {"1e+", DecimalFault::exponentWithoutDigits, 3},
    {"1e--5", DecimalFault::exponentWithoutDigits, 3},
    {"1 ", DecimalFault::textAfter, 1},
    {"1\t", DecimalFault::textAfter, 1},
    {"1.2.3", DecimalFault::textAfter, 3},
    {"1e5.5", DecimalFault::textAfter, 3},
    {"12e3x", DecimalFault::textAfter, 4},
    {"1_0", DecimalFault::textAfter, 1},
    {"0x3ff0000000000000", DecimalFault::textAfter, 1},
    {"-0x3ff0000000000000", DecimalFault::textAfter, 2},
};

TEST(DecimalGrammar, ScansEachPartOrSaysWhereItFails) {
    for (const ScanCase& c : scanCases) {
        DecimalScan scan{};
        EXPECT_EQ(real48tool::scanDecimal(c.text, scan), c.fault) << c.text;
        // The stopping place is checked for refused texts too, so it has to be set on failure as
        // well as on success.
        EXPECT_EQ(scan.end, c.end) << c.text;
        if (c.fault != DecimalFault::none) continue;
        EXPECT_EQ(scan.negative, c.negative) << c.text;
        EXPECT_EQ(scan.zero, c.zero) << c.text;
        EXPECT_EQ(scan.exponent, c.exponent) << c.text;
        // A zero has no first nonzero digit, so its leading power is left unchecked.
        if (!c.zero) {
            EXPECT_EQ(scan.leading, c.leading) << c.text;
        }
    }
}

// Both readers take exactly the decimals of the grammar; beyond it, only the
// IEEE formats have texts of their own (nan, inf and the raw bits).
TEST(DecimalGrammar, TheReal48AndIeeeReadersTakeTheSameDecimals) {
    // Reusing the scan table means that a row added there is also tried on the Real48 reader and
    // on all three IEEE formats.
    for (const ScanCase& c : scanCases) {
        DecimalScan scan{};
        const bool decimal = real48tool::scanDecimal(c.text, scan) == DecimalFault::none;
        const std::string refusal = real48Refusal(c.text);
        // A decimal the Real48 reader refuses is only one beyond its range.
        if (decimal) {
            EXPECT_TRUE(refusal.empty() || refusal.starts_with("too large")) << c.text << ": " << refusal;
        } else {
            EXPECT_FALSE(refusal.empty()) << c.text;
        }
        // The signed "-0x3ff0000000000000" is left out on purpose: raw bits take no sign, so the
        // IEEE readers must refuse it.
        const bool special = c.text == "inf" || c.text == "-inf" || c.text == "nan" || c.text == "0x3ff0000000000000";
        EXPECT_EQ(ieeeReads(IeeeFormat::f64, c.text), decimal || special) << c.text;
        // The test on the first character drops the raw-bits row: its 16 hex digits fill the 8
        // bytes of an f64, not the 10 of an f80 or the 4 of an f32. An empty text is never
        // indexed, because special is false for it.
        EXPECT_EQ(ieeeReads(IeeeFormat::f80, c.text), decimal || (special && c.text[0] != '0')) << c.text;
        EXPECT_EQ(ieeeReads(IeeeFormat::f32, c.text), decimal || (special && c.text[0] != '0')) << c.text;
    }
}

TEST(DecimalGrammar, Real48RefusalsSayWhy) {
    EXPECT_EQ(real48Refusal(""), "not a decimal number");
    EXPECT_EQ(real48Refusal("inf"), "not a decimal number");
    EXPECT_EQ(real48Refusal("1e+"), "an exponent without digits");
    // The quoted part is what remains from the place where the scan stopped: index 4 of "12e3x"
    // leaves "x", and index 3 of "1.2.3" leaves ".3".
    EXPECT_EQ(real48Refusal("12e3x"), "'x' after the number");
    EXPECT_EQ(real48Refusal("1.2.3"), "'.3' after the number");
}

// The value is digits times ten to the exponent, so the exponent belongs to the last digit:
// "12345" with -5 is 0.12345.
struct LayoutCase {
    bool negative;
    std::string_view digits;
    long exponent;
    std::string_view text;
};

// The choice hangs on the power of the first digit, exponent + digits.size() - 1, which is
// positional from -5 to 14. "123" with 13 has its first digit at 15 and turns scientific, while
// "12" with -5 has it at -4 and stays 0.00012. A scientific exponent gets a sign and at least two
// digits.
TEST(DecimalLayout, PositionalFromTheHundredThousandthsToTheHundredTrillionsElseScientific) {
    const LayoutCase cases[] = {
        {false, "0", 0, "0"},
        {true, "0", 0, "-0"},
        {false, "25", 3, "25000"},
        {false, "1", 14, "100000000000000"},
        {false, "1", 15, "1e+15"},
        {false, "123", 13, "1.23e+15"},
        {false, "12345", -1, "1234.5"},
        {true, "12345", -5, "-0.12345"},
        {false, "12", -5, "0.00012"},
        {false, "1", -5, "0.00001"},
        {false, "1", -6, "1e-06"},
        {true, "15", -7, "-1.5e-06"},
        {false, "17014118346", 28, "1.7014118346e+38"},
        {false, "49", -325, "4.9e-324"},
        {false, "36", -4952, "3.6e-4951"},
        {false, "123456789012345678901", 4911, "1.23456789012345678901e+4931"},
        {false, "1", 99, "1e+99"},
        {false, "1", 100, "1e+100"},
        {false, "1", 999, "1e+999"},
        {false, "1", 1000, "1e+1000"},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(real48tool::formatDecimal(c.negative, c.digits, c.exponent), c.text) << c.digits << "e" << c.exponent;
    }
}

// Every writer of a shortest decimal lays it out the same way.
TEST(DecimalLayout, EveryShortestWriterLaysOutAlike) {
    EXPECT_EQ(real48tool::shortestDouble(1e15), "1e+15");
    EXPECT_EQ(real48tool::shortestDouble(1e14), "100000000000000");
    EXPECT_EQ(real48tool::shortestDouble(-0.00001), "-0.00001");
    EXPECT_EQ(real48tool::shortestDouble(0.000001), "1e-06");
    EXPECT_EQ(real48tool::shortestDouble(5e-324), "5e-324");
    // -0.0 compares equal to 0.0, so the sign has to be taken from the encoding and not from a
    // comparison with zero.
    EXPECT_EQ(real48tool::shortestDouble(-0.0), "-0");
    EXPECT_EQ(real48tool::shortestDouble(0.0), "0");
    // The inputs have the form that std::to_chars writes in scientific format, which the tool lays
    // out again by its own rule.
    const struct {
        std::string_view scientific;
        std::string_view text;
    } library[] = {{"1e+15", "1e+15"},
                   {"1.5e+14", "150000000000000"},
                   {"-2.5e-01", "-0.25"},
                   {"1e-06", "1e-06"},
                   {"1.7976931348623157e+308", "1.7976931348623157e+308"},
                   {"0e+00", "0"},
                   {"-4.9e-324", "-4.9e-324"}};
    for (const auto& c : library) {
        char text[real48tool::decimalRoom];
        // The call returns the end of what it wrote, and the length is taken from that pointer, so
        // no terminating null is relied on.
        EXPECT_EQ(
            std::string_view(text, static_cast<std::size_t>(real48tool::layOutScientific(c.scientific, text) - text)),
            c.text)
            << c.scientific;
    }
}

}  // namespace

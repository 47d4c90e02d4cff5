// The helpers on bits and bytes, each against a plain statement of what it
// gives: GMP for the powers of five and the tenths, the standard's own
// UTF-8 literals for the encoding.
#include "bits/bits.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using real48tool::UInt128;

// Splits the value into 64-bit halves, since GMP has no constructor for a 128-bit integer. This
// relies on unsigned long holding 64 bits; the second cast keeps the low half.
mpz_class big(UInt128 value) {
    mpz_class result(static_cast<unsigned long>(value >> 64));
    result <<= 64;
    return result + static_cast<unsigned long>(value);
}

TEST(LittleEndian, LowestByteFirstAndBack) {
    const unsigned char bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(real48tool::loadLittleEndian(bytes, 8), 0xEFCDAB8967452301u);
    EXPECT_EQ(real48tool::loadLittleEndian(bytes, 3), 0x452301u);
    EXPECT_EQ(real48tool::loadLittleEndian(bytes, 0), 0u);
    // The 0xEE filler shows how far the store reaches: bytes four to seven must still hold it
    // after four bytes are written.
    unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    real48tool::storeLittleEndian(0x0102030405u, out, 4);
    const unsigned char expected[] = {0x05, 0x04, 0x03, 0x02, 0xEE, 0xEE, 0xEE, 0xEE};  // the top byte left out
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string(reinterpret_cast<const char*>(expected), 8));
}

TEST(HexDigits, EveryByteBothWays) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const std::string digits = "0123456789abcdef";
        // Adding 32 folds 'A' to 'F' onto 'a' to 'f' (65 becomes 97). Other capitals stay as they
        // are, so 'G' is not found and expects -1.
        const std::size_t lower = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c));
        const int expected = c != 0 && lower != std::string::npos ? static_cast<int>(lower) : -1;
        EXPECT_EQ(real48tool::hexDigitValue(ch), expected) << c;
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::string upper;
        std::string lower;
        real48tool::appendHexByte(byte, real48tool::upperHexDigits, upper);
        real48tool::appendHexByte(byte, real48tool::lowerHexDigits, lower);
        char printed[3];
        std::snprintf(printed, sizeof printed, "%02X", byte);
        EXPECT_EQ(upper, printed);
        std::snprintf(printed, sizeof printed, "%02x", byte);
        EXPECT_EQ(lower, printed);
        EXPECT_EQ(real48tool::hexByteValue(upper.data()), static_cast<int>(byte));
        EXPECT_EQ(real48tool::hexByteValue(lower.data()), static_cast<int>(byte));
    }
    // Each pair has one character that is no hex digit, in first or second place. Blanks, signs
    // and the 0x prefix, which library number parsers accept, must give -1 here.
    for (const char* bad : {"G0", "0g", " 1", "1 ", "+1", "-1", "0x"})
        EXPECT_EQ(real48tool::hexByteValue(bad), -1) << bad;
}

TEST(BitLength, OfEachPowerOfTwoAndItsNeighbours) {
    EXPECT_EQ(real48tool::bitLength(0), 0);
    for (int k = 0; k < 128; ++k) {
        const UInt128 power = UInt128{1} << k;
        EXPECT_EQ(real48tool::bitLength(power), k + 1);
        // Sets all bits up to k, the largest value of that length: for k = 3, 8 | 7 is 15, of
        // length 4, while 7 below has length 3.
        EXPECT_EQ(real48tool::bitLength(power | (power - 1)), k + 1);
        if (k > 0) {
            EXPECT_EQ(real48tool::bitLength(power - 1), k);
        }
    }
}

TEST(FivePowers, EachPowerItsBitsAndReciprocal) {
    mpz_class five = 1;
    for (int n = 0; n <= real48tool::largestFivePower; ++n, five *= 5) {
        const auto& table = real48tool::fives;
        EXPECT_EQ(big(table.power[n]), five) << n;
        EXPECT_EQ(static_cast<std::size_t>(table.bits[n]), mpz_sizeinbase(five.get_mpz_t(), 2)) << n;
        // The reciprocal is the floor of 2^(bits + 63) / 5^n, which fills exactly 64 bits: for n =
        // 1, 2^66 / 5 gives 14757395258967641292. For n = 0 it would be 2^64, one too large for
        // the word, so the check starts at 1.
        if (n >= 1 && n <= real48tool::largestSmallFivePower) {
            const mpz_class reciprocal = (mpz_class(1) << static_cast<mp_bitcnt_t>(table.bits[n] + 63)) / five;
            EXPECT_EQ(mpz_class(static_cast<unsigned long>(table.reciprocal[n])), reciprocal) << n;
        }
    }
}

TEST(Tenths, QuotientRemainderAndExactness) {
    std::mt19937_64 generator(10);
    for (int i = 0; i < 100000; ++i) {
        // A shift of up to 64 spreads the sizes over the full 128 bits without losing any. The
        // small number or-ed in keeps the low bits varied, which a long shift would leave zero.
        const UInt128 x = (UInt128{generator()} << (generator() % 65)) | generator() % 1000;
        const real48tool::TenthOf128 t = real48tool::divideByTen(x);
        EXPECT_EQ(big(t.quotient), big(x) / 10);
        EXPECT_EQ(t.remainder, static_cast<unsigned>(mpz_class(big(x) % 10).get_ui()));
        // The result is exact when the input was and the dropped digit is zero: 120 stays exact as
        // 12, 123 does not, and an inexact input never becomes exact again.
        for (const bool exact : {false, true}) {
            const auto wide = real48tool::tenth(real48tool::Scaled<UInt128>{x, exact});
            EXPECT_EQ(wide.exact, exact && t.remainder == 0);
            // The low 64 bits are a number of their own, with their own last digit, so the narrow
            // form is checked against word and not against t.
            const auto word = static_cast<std::uint64_t>(x);
            const auto narrow = real48tool::tenth(real48tool::Scaled<std::uint64_t>{word, exact});
            EXPECT_EQ(narrow.floor, word / 10);
            EXPECT_EQ(narrow.exact, exact && word % 10 == 0);
        }
    }
}

TEST(Utf8, EachLengthAtItsEndsBothWays) {
    struct Case {
        std::uint32_t code;
        std::string bytes;
    };
    const Case cases[] = {
        {0, std::string(1, '\0')}, {0x7F, "\x7F"},          {0x80, "\u0080"},        {0x7FF, "\u07FF"},
        {0x800, "\u0800"},         {0xFFFF, "\uFFFF"},      {0x10000, "\U00010000"}, {0x10FFFF, "\U0010FFFF"},
        {0xE9, "\u00E9"},          {0x1F600, "\U0001F600"},
    };
    for (const Case& c : cases) {
        const real48tool::Utf8Encoding encoding = real48tool::utf8Of(c.code);
        EXPECT_EQ(std::string(encoding.bytes, encoding.length), c.bytes) << c.code;
        // And back: the code point and the length, whatever follows.
        const std::string followed = c.bytes + "\x80z";
        // 0xDEAD lies among the surrogates, so no valid decoding gives it and an output left unset
        // would show.
        std::uint32_t code = 0xDEAD;
        EXPECT_EQ(
            real48tool::decodeUtf8(reinterpret_cast<const unsigned char*>(followed.data()), followed.size(), code),
            c.bytes.size())
            << c.code;
        EXPECT_EQ(code, c.code);
    }
    // No character: a continuation byte, C0 and C1, F5 and above, an
    // overlong form, a surrogate, above U+10FFFF, a character cut short.
    for (const char* raw : {"\x80", "\xC0\x80", "\xC1\xBF", "\xF5\x80\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xE2\x82", "\xC3("}) {
        const std::string bytes = raw;
        std::uint32_t code = 0;
        // Zero is free to mean failure because even code point 0 decodes with length 1. The size
        // passed is what cuts E2 82 short.
        EXPECT_EQ(real48tool::decodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), code), 0U)
            << bytes;
    }
}

}  // namespace

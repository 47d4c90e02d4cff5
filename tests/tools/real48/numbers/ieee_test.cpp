// The IEEE formats: shortest texts and nearest values held to exact
// rationals, to the C++ library where it is exact (float, double, and the
// x87's long double on x86-64), and to hand-made edge cases: halfway
// decimals, subnormals, the ends of the range, and the f80 encodings whose
// integer bit disagrees with their exponent.
#include "numbers/ieee.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numbers/decimal_text.h"
#include "numbers/exact.h"

namespace {

using real48tool::IeeeFormat;

using Bytes = std::vector<unsigned char>;

// Lays the value out lowest byte first, so byte i holds bits 8i to 8i + 7, as x86-64 keeps it in
// memory. The size may be at most 8: a ninth byte would shift a 64-bit word by 64, which C++
// leaves undefined. That is why f80 appends its last two bytes by hand.
Bytes bytesOf(std::uint64_t bits, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    return bytes;
}

Bytes f64(std::uint64_t bits) { return bytesOf(bits, 8); }
Bytes f32(std::uint32_t bits) { return bytesOf(bits, 4); }
// An f80 from its sign-and-exponent word and its 64-bit mantissa.
Bytes f80(std::uint16_t top, std::uint64_t mantissa) {
    // The ten bytes are the mantissa, lowest byte first, then the sign-and-exponent word, also low
    // byte first. f80(0x3FFF, integerBit), which is 1, becomes seven zero bytes, then 0x80, 0xFF,
    // 0x3F. There is no padding, so two of these vectors compare equal exactly when the encodings
    // do.
    Bytes bytes = bytesOf(mantissa, 8);
    bytes.push_back(static_cast<unsigned char>(top));
    bytes.push_back(static_cast<unsigned char>(top >> 8));
    return bytes;
}

// The length alone tells the format, which works because the three sizes differ. Whatever is
// neither 4 nor 8 bytes long counts as f80, and so would the empty vector that nearest returns for
// a refused text; check for that before passing a result on.
IeeeFormat formatOf(const Bytes& bytes) {
    return bytes.size() == 4 ? IeeeFormat::f32 : bytes.size() == 8 ? IeeeFormat::f64 : IeeeFormat::f80;
}

std::string shortest(const Bytes& bytes) {
    std::string text;
    real48tool::appendShortest(formatOf(bytes), bytes.data(), text);
    return text;
}

// The counterpart of shortest through the exact search. The tests hold the two to each other, so a
// fault in the quicker way shows as a difference in text even where no expected text was written
// down.
std::string shortestExact(const Bytes& bytes) {
    std::string text;
    real48tool::appendShortestExact(formatOf(bytes), bytes.data(), text);
    return text;
}

// The bytes parsed, or an empty vector when the text is refused.
Bytes nearest(IeeeFormat format, std::string_view text) {
    // The buffer starts as 0xA5 throughout so that a refusal can be seen to leave the output
    // alone: if the parser wrote part of a value before giving up, the comparison below fails. The
    // empty vector returned then equals no encoding, since those have 4, 8 or 10 bytes.
    Bytes bytes(real48tool::byteSize(format), 0xA5);
    if (!real48tool::parseNearest(format, text, bytes.data())) {
        EXPECT_EQ(bytes, Bytes(real48tool::byteSize(format), 0xA5)) << "refused, but written: " << text;
        return {};
    }
    return bytes;
}

Bytes nearestExact(IeeeFormat format, std::string_view text) {
    Bytes bytes(real48tool::byteSize(format));
    if (!real48tool::parseNearestExact(format, text, bytes.data())) return {};
    return bytes;
}

// The double 1: exponent field 0x3FF, which is the bias 1023, and no mantissa bits. Adding n to it
// steps n values up, so one64 + 2 is 1 + 2 * 2^-52.
constexpr std::uint64_t one64 = 0x3FF0000000000000;
constexpr std::uint16_t f80Bias = 0x3FFF;
// The leading bit of an f80 mantissa is stored, where f32 and f64 imply it. A normal value needs
// it set, and so do infinity and NaN; a zero or a subnormal needs it clear.
constexpr std::uint64_t integerBit = std::uint64_t{1} << 63;

// The f80 counts its ten bytes of content, not the sixteen that a long double takes up in memory
// on x86-64. The helpers size their buffers by these numbers, and formatOf tells the formats apart
// by them.
TEST(IeeeFormat, Sizes) {
    EXPECT_EQ(real48tool::byteSize(IeeeFormat::f32), 4U);
    EXPECT_EQ(real48tool::byteSize(IeeeFormat::f64), 8U);
    EXPECT_EQ(real48tool::byteSize(IeeeFormat::f80), 10U);
}

TEST(Shortest, TextsOfEdgeCases) {
    struct Case {
        Bytes bytes;
        const char* text;
    };
    // The table also fixes the layout. 123456789012345 is written plainly but 10^15 as 1e+15;
    // 0.00001 is plain but 1.5e-06 is not. Digits stop as soon as the text reads back: the least
    // f64 is about 4.94e-324, and 5e-324 is enough to name it. Negative zero is -0.0 to keep its
    // sign, and a NaN keeps its sign but not its payload.
    const Case cases[] = {
        {f64(0), "0"},
        {f64(0x8000000000000000), "-0.0"},
        {f64(one64), "1"},
        {f64(0xBFF8000000000000), "-1.5"},
        {f64(0x3FB999999999999A), "0.1"},
        {f64(0x3FD5555555555555), "0.3333333333333333"},
        {f64(0x430C6BF526340000), "1e+15"},
        {f64(0x42DC12218377DE40), "123456789012345"},
        {f64(0x3EE4F8B588E368F1), "0.00001"},
        {f64(0x3EB92A737110E454), "1.5e-06"},
        {f64(0x7FEFFFFFFFFFFFFF), "1.7976931348623157e+308"},
        {f64(0x0010000000000000), "2.2250738585072014e-308"},
        {f64(1), "5e-324"},
        {f64(0x7FF0000000000000), "inf"},
        {f64(0xFFF0000000000000), "-inf"},
        {f64(0x7FF8000000000000), "nan"},
        {f64(0xFFF8000000000001), "-nan"},
        {f64(0x7FF0000000000001), "nan"},
        {f32(0), "0"},
        {f32(0x80000000), "-0.0"},
        {f32(0x3DCCCCCD), "0.1"},
        {f32(0x4B800000), "16777216"},
        {f32(0x7F7FFFFF), "3.4028235e+38"},
        {f32(1), "1e-45"},
        {f32(0x7FC00000), "nan"},
        {f32(0xFFC00001), "-nan"},
        {f32(0xFF800000), "-inf"},
        {f80(f80Bias, integerBit), "1"},
        {f80(0x8000 | f80Bias, integerBit | (integerBit >> 1)), "-1.5"},
        {f80(0x3FFB, 0xCCCCCCCCCCCCCCCD), "0.1"},
        {f80(f80Bias + 64, integerBit), "1.8446744073709551616e+19"},  // 2^64
        {f80(f80Bias + 46, 0xE0910C1BBEF35B9A), "123456789012345.67891"},
        {f80(0x7FFE, UINT64_MAX), "1.189731495357231765e+4932"},
        {f80(1, integerBit), "3.3621031431120935063e-4932"},
        {f80(0, 1), "4e-4951"},
        {f80(0, 0), "0"},
        {f80(0x8000, 0), "-0.0"},
        {f80(0x7FFF, integerBit), "inf"},
        {f80(0xFFFF, integerBit), "-inf"},
        {f80(0x7FFF, 0xC000000000000000), "nan"},
        {f80(0xFFFF, integerBit | 1), "-nan"},
        // The integer bit disagreeing with the exponent: the bits themselves.
        {f80(0, integerBit), "0x00008000000000000000"},               // pseudo-denormal
        {f80(f80Bias, integerBit >> 1), "0x3fff4000000000000000"},    // unnormal
        {f80(0xBFFF, 0), "0xbfff0000000000000000"},                   // pseudo-zero
        {f80(0x7FFF, 0), "0x7fff0000000000000000"},                   // pseudo-infinity
        {f80(0xFFFF, 0x4000000000000001), "0xffff4000000000000001"},  // pseudo-NaN
    };
    // Both ways must give the same text for the specials and the 0x forms too, not just for finite
    // numbers.
    for (const Case& c : cases) {
        EXPECT_EQ(shortest(c.bytes), c.text);
        EXPECT_EQ(shortestExact(c.bytes), c.text);
    }
}

TEST(Shortest, AppendsToWhatIsThere) {
    std::string text = "x=";
    const Bytes value = f64(0x3FB999999999999A);
    real48tool::appendShortest(IeeeFormat::f64, value.data(), text);
    EXPECT_EQ(text, "x=0.1");
}

// Random encodings of every kind: all exponents, subnormals, specials.
Bytes randomEncoding(IeeeFormat format, std::mt19937_64& random) {
    // Evenly random bits seldom hit the ends of the exponent. An f64 has all exponent bits set
    // once in 2048 draws, so about 98 times in 200000, and an f80 once in 32768, about 6 times.
    // The tables of edge cases cover what chance rarely reaches.
    const std::uint64_t bits = random();
    switch (format) {
        case IeeeFormat::f32: return f32(static_cast<std::uint32_t>(bits));
        case IeeeFormat::f64: return f64(bits);
        default: {
            auto top = static_cast<std::uint16_t>(random());
            // Mostly canonical: the integer bit set exactly when the exponent is not 0.
            std::uint64_t mantissa = random();
            // One mantissa in sixteen is moved down by 0 to 63 places, which gives small ones with
            // many leading zeros. The next line then still sets or clears the integer bit in seven
            // cases of eight. In the eighth it stays as drawn, which is where the encodings
            // written as 0x come from.
            if (random() % 16 == 0) mantissa >>= random() % 64;
            if (random() % 8 != 0) mantissa = (top & 0x7FFF) != 0 ? mantissa | integerBit : mantissa & ~integerBit;
            return f80(top, mantissa);
        }
    }
}

// Goes by the text, so it takes both nan and -nan. An f80 pseudo-NaN is written as 0x and its
// digits, so it does not count here and has to read back byte for byte.
bool isNan(const Bytes& bytes) { return shortest(bytes).ends_with("nan"); }

TEST(Shortest, EveryEncodingReadsBackToItsBytes) {
    std::mt19937_64 random(80);
    for (const IeeeFormat format : {IeeeFormat::f32, IeeeFormat::f64, IeeeFormat::f80}) {
        for (int i = 0; i < 200000; ++i) {
            const Bytes value = randomEncoding(format, random);
            const std::string text = shortest(value);
            const Bytes back = nearest(format, text);
            // The text of a NaN leaves out its payload, so its bytes cannot come back; it is
            // enough that a NaN returns and that sameValue, which sees the sign, accepts it.
            // Everything else must return bit for bit, including -0.0 and the 0x forms.
            if (isNan(value)) {
                EXPECT_TRUE(isNan(back)) << text;
                EXPECT_TRUE(real48tool::sameValue(format, value.data(), back.data()));
            } else {
                ASSERT_EQ(back, value) << text;
            }
        }
    }
}

// f80 values over the whole range and, more often, the range where the
// 128-bit arithmetic serves.
Bytes randomF80(std::mt19937_64& random) {
    // A quarter of the draws take an exponent from 1 to 0x7FFE, every normal one. The others stay
    // within 200 of the bias, so between 2^-200 and 2^200 in magnitude. With the integer bit set
    // below, the result is a normal finite number, never a zero, subnormal, infinity or NaN.
    const auto exponent =
        static_cast<std::uint16_t>(random() % 4 == 0 ? 1 + random() % 0x7FFE : f80Bias - 200 + random() % 400);
    return f80(static_cast<std::uint16_t>(exponent | (random() & 0x8000)), random() | integerBit);
}

TEST(Shortest, FastFormsAgreeWithTheExactSearch) {
    std::mt19937_64 random(64);
    for (int i = 0; i < 200000; ++i) {
        const Bytes value = randomF80(random);
        ASSERT_EQ(shortest(value), shortestExact(value));
    }
    // Every exponent: the bottom of the binade, its next value and its last one.
    for (std::uint16_t e = 1; e < 0x7FFF; ++e) {
        // At the bottom of a binade the neighbour below is half as far away as the one above, so
        // the interval that reads back is lopsided there. The next value has even spacing again,
        // and UINT64_MAX has its upper neighbour in the following binade.
        for (const std::uint64_t m : {integerBit, integerBit + 1, UINT64_MAX})
            ASSERT_EQ(shortest(f80(e, m)), shortestExact(f80(e, m))) << e;
    }
    for (const IeeeFormat format : {IeeeFormat::f32, IeeeFormat::f64}) {
        for (int i = 0; i < 100000; ++i) {
            const Bytes value = randomEncoding(format, random);
            ASSERT_EQ(shortest(value), shortestExact(value));
        }
        // Powers of two, whose lower neighbour is half as far, and the binades' last values.
        for (int e = 1; e < (format == IeeeFormat::f32 ? 255 : 2047); ++e) {
            // With no low bits the value is a power of two; with 1 it is the next value up. The
            // exponent field runs from 1 to 254 or 2046, so neither subnormals nor infinities and
            // NaNs occur here.
            for (const std::uint64_t low : {std::uint64_t{0}, std::uint64_t{1}}) {
                const Bytes value = format == IeeeFormat::f32
                                        ? f32(static_cast<std::uint32_t>(e) << 23 | static_cast<std::uint32_t>(low))
                                        : f64(static_cast<std::uint64_t>(e) << 52 | low);
                ASSERT_EQ(shortest(value), shortestExact(value)) << e;
            }
        }
    }
}

// The C++ library's shortest form of a finite float or double that is not
// zero, laid out as the tool writes it.
template <typename Float>
std::string libraryShortest(Float value) {
    // Without a precision, to_chars gives the fewest digits that read back in the type it is
    // handed. The template keeps a float a float: widened to double, 0.1F would need
    // 0.10000000149011612 instead of 0.1.
    char scientific[64];
    const auto written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    char text[real48tool::decimalRoom];
    // The library's 1e-01 becomes the tool's 0.1 here. The layout call is an argument of the
    // string's constructor, so it has filled the buffer and returned the length before the
    // constructor reads a character.
    return std::string(text,
                       real48tool::layOutScientific(
                           std::string_view(scientific, static_cast<std::size_t>(written.ptr - scientific)), text));
}

TEST(Shortest, F32AndF64AgreeWithTheLibraryOnManyMore) {
    // Random bits, bits with their low mantissa bits cleared (values near
    // decimals of few digits, where a digit fewer or a tie is often at
    // stake), and decimals of few digits themselves.
    std::mt19937_64 random(32);
    // An ASSERT inside a lambda returns from the lambda alone, so the loop goes on after a
    // mismatch and each further one is reported too. This calls writeShortest on a bare buffer,
    // and its result is the number of characters to take.
    const auto check = [](const Bytes& value, const std::string& expected) {
        std::string text;
        char out[real48tool::shortestRoom];
        text.assign(out, real48tool::writeShortest(formatOf(value), value.data(), out));
        ASSERT_EQ(text, expected) << (value.size() == 4 ? "f32" : "f64");
    };
    for (int i = 0; i < 1000000; ++i) {
        std::uint64_t bits = random();
        // Clears between 0 and 52 of the low bits. With all 52 gone a normal f64 is an exact power
        // of two.
        if (i % 3 == 1) bits &= ~((std::uint64_t{1} << (random() % 53)) - 1);
        double d;
        float f;
        if (i % 3 == 2) {
            // An integer below 100000 times a power of ten from -300 to 299. The multiplication
            // rounds, so d is the decimal's double or one close by. The float line goes from -40
            // to 39, past both ends of the normal floats; what becomes infinite or zero is dropped
            // by the conditions below.
            d = static_cast<double>(random() % 100000) * std::pow(10.0, static_cast<int>(random() % 600) - 300);
            f = static_cast<float>(random() % 10000) * std::pow(10.0F, static_cast<float>(random() % 80) - 40);
        } else {
            std::memcpy(&d, &bits, sizeof d);
            // In the round with cleared bits the float takes the upper half of the word, because
            // the lower half is where the zeros are. Clearing 40 bits of the double then clears 8
            // of the float's; the lower half would have been just zero.
            const auto low = static_cast<std::uint32_t>(bits >> (i % 3 == 1 ? 32 : 0));
            std::memcpy(&f, &low, sizeof f);
        }
        if (std::isfinite(d) && d != 0) {
            std::uint64_t encoding;
            std::memcpy(&encoding, &d, sizeof d);
            check(f64(encoding), libraryShortest(d));
        }
        if (std::isfinite(f) && f != 0) {
            std::uint32_t encoding;
            std::memcpy(&encoding, &f, sizeof f);
            check(f32(encoding), libraryShortest(f));
        }
    }
}

TEST(Shortest, ShortestAmongThoseThatReadBack) {
    // No decimal of fewer digits reads back: the text cut to one digit fewer,
    // both ways of rounding, reads as another value.
    std::mt19937_64 random(3);
    for (const IeeeFormat format : {IeeeFormat::f64, IeeeFormat::f80}) {
        for (int i = 0; i < 20000; ++i) {
            const Bytes value = randomEncoding(format, random);
            const std::string text = shortestExact(value);
            // Skips the texts that have no digits to shorten: x marks a 0x form, and n or i a NaN
            // or an infinity. Both zeros are left out as well.
            if (text.find_first_of("xni") != std::string::npos || text == "0" || text == "-0.0") continue;
            // The significant digits and the power of ten of the last one.
            const bool negative = text[0] == '-';
            std::string digits;
            long exponent = 0;
            bool point = false;
            std::size_t i2 = negative ? 1 : 0;
            // Gathers the digits without the point and lowers the power by one for each digit
            // behind it. From -1.5e-06 come the digits 15 and the power -1, which the written
            // exponent makes -7, so the value is -15e-7.
            for (; i2 < text.size() && text[i2] != 'e'; ++i2) {
                if (text[i2] == '.') {
                    point = true;
                } else {
                    digits += text[i2];
                    exponent -= point ? 1 : 0;
                }
            }
            if (i2 < text.size()) exponent += std::stol(text.substr(i2 + 1));
            // Leading zeros go without a change of power, since that belongs to the last digit:
            // 0.00001 leaves the digit 1 with -5. A single digit cannot be made shorter.
            digits.erase(0, digits.find_first_not_of('0'));
            if (digits.size() <= 1) continue;
            mpz_class cut(digits.substr(0, digits.size() - 1));
            // These are the two decimals with one digit fewer on either side of the text. For 1.5
            // they are 1 and 2; a cut of 99 carries to 100 by itself. The exact reader judges
            // them, so the test does not lean on the quick one.
            for (const mpz_class& candidate : {mpz_class(cut), mpz_class(cut + 1)}) {
                std::string shorter = negative ? "-" : "";
                shorter += candidate.get_str() + "e" + std::to_string(exponent + 1);
                EXPECT_NE(nearestExact(format, shorter), value) << text << " vs " << shorter;
            }
        }
    }
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// On x86-64 long double is the x87 format itself: the library's shortest
// form and its reading must agree with the exact ones.
long double asLongDouble(const Bytes& bytes) {
    long double value = 0;
    // Copies ten bytes and not sizeof value, which is 16 on x86-64 and would read past the end of
    // the vector.
    std::memcpy(&value, bytes.data(), 10);
    return value;
}

TEST(F80, AgreesWithTheX87LongDouble) {
    std::mt19937_64 random(87);
    for (int i = 0; i < 100000; ++i) {
        Bytes value = randomEncoding(IeeeFormat::f80, random);
        const std::string text = shortest(value);
        if (text.starts_with("0x") || text == "nan") continue;
        // The library's text, d.ddde+XX, read back by the exact reader, and our text by the library.
        char library[64];
        const auto written =
            std::to_chars(library, library + sizeof library, asLongDouble(value), std::chars_format::scientific);
        const std::string_view libraryText(library, static_cast<std::size_t>(written.ptr - library));
        // First direction: the library's digits through the tool's reader must give the very
        // bytes. Below, the tool's digits go through strtold, and that result must both print as
        // the library printed the original and match it in memory.
        ASSERT_EQ(nearest(IeeeFormat::f80, libraryText), value) << libraryText;
        // The same digits: our text in the library's scientific form.
        const long double again = std::strtold(text.c_str(), nullptr);  // subnormals too
        char ours[64];
        const auto oursEnd = std::to_chars(ours, ours + sizeof ours, again, std::chars_format::scientific);
        ASSERT_EQ(std::string_view(ours, static_cast<std::size_t>(oursEnd.ptr - ours)), libraryText) << text;
        // Only the ten bytes of content are compared; the rest of a long double is padding with no
        // defined value. Comparing bytes and not numbers also tells -0.0 from 0.
        ASSERT_EQ(0, std::memcmp(&again, value.data(), 10)) << text;
    }
}

TEST(F80, ReadsDecimalsAsStrtoldDoes) {
    std::mt19937_64 random(1);
    for (int i = 0; i < 100000; ++i) {
        std::string text = std::to_string(random() % 1000000000000000000ULL);
        const int length = 1 + static_cast<int>(random() % 30);
        text = text.substr(
            0, static_cast<std::size_t>(length) < text.size() ? static_cast<std::size_t>(length) : text.size());
        text += 'e';
        // Powers from -4960 to 4939 on up to 18 digits run past both ends of the format, so
        // overflow to infinity, subnormals and underflow to zero are compared with strtold as
        // well. The cast comes before the subtraction because the remainder is unsigned and could
        // not go below zero.
        text += std::to_string(static_cast<int>(random() % 9900) - 4960);
        const long double library = std::strtold(text.c_str(), nullptr);
        const Bytes ours = nearest(IeeeFormat::f80, text);
        ASSERT_EQ(0, std::memcmp(&library, ours.data(), 10)) << text;
    }
}
#endif

// The exact decimal of mantissa * 2^exponent, with more digits after it
// when they are given (a decimal a hair above it).
std::string exactDecimal(const mpz_class& mantissa, long exponent, const std::string& more = "") {
    // For a whole number the extra digits follow the units, and the exponent moves them behind the
    // point: exactDecimal(3, 2, "1") gives 121e-1, which is 12.1.
    if (exponent >= 0) {
        return mpz_class(mantissa << static_cast<mp_bitcnt_t>(exponent)).get_str() + more + "e-" +
               std::to_string(more.size());
    }
    // 2^-n equals 5^n * 10^-n, so multiplying by the power of five gives every digit without
    // rounding. exactDecimal(3, -1) is 15e-1. Extra digits lower the exponent by their count:
    // exactDecimal(1, -1, "01") is 501e-3, a little above one half.
    const mpz_class five = real48tool::power(5, static_cast<unsigned long>(-exponent));
    return mpz_class(mantissa * five).get_str() + more + "e" +
           std::to_string(exponent - static_cast<long>(more.size()));
}

TEST(Nearest, ExactHalvesGoToTheEvenMantissa) {
    struct Case {
        IeeeFormat format;
        std::string text;
        Bytes expected;
    };
    // An odd number of half steps is a tie. 2^53 + 1 lies between 2^53 and 2^53 + 2 and goes to
    // the first, whose mantissa is even. At the ends the even neighbour lies across a border:
    // (2^53 - 1) * 2^-1075 carries from the subnormals into the least normal, and half a step
    // above the largest f80 becomes infinity. One further digit above a tie must always win over
    // evenness.
    const Case cases[] = {
        {IeeeFormat::f64, "9007199254740993", f64(0x4340000000000000)},  // 2^53 + 1
        {IeeeFormat::f64, "9007199254740995", f64(0x4340000000000002)},  // 2^53 + 3 goes up
        {IeeeFormat::f64, "9007199254740993.0000000000000000000000000001", f64(0x4340000000000001)},
        {IeeeFormat::f64, exactDecimal((mpz_class(1) << 53) + 1, -53), f64(one64)},      // 1 + 2^-53
        {IeeeFormat::f64, exactDecimal((mpz_class(1) << 53) + 3, -53), f64(one64 + 2)},  // 1 + 3 * 2^-53
        {IeeeFormat::f64, exactDecimal(1, -1075), f64(0)},                               // half the smallest subnormal
        {IeeeFormat::f64, exactDecimal(3, -1075), f64(2)},                               // one and a half
        {IeeeFormat::f64, exactDecimal(5, -1075), f64(2)},                               // two and a half
        {IeeeFormat::f64, std::string("-").append(exactDecimal(1, -1075)), f64(0x8000000000000000)},
        {IeeeFormat::f64, exactDecimal(1, -1075, "0001"), f64(1)},  // a hair more than half
        {IeeeFormat::f64, exactDecimal((mpz_class(1) << 53) - 1, -1075),
         f64(0x0010000000000000)},  // to the smallest normal
        {IeeeFormat::f32, "16777217", f32(0x4B800000)},
        {IeeeFormat::f32, "16777219", f32(0x4B800002)},
        {IeeeFormat::f32, exactDecimal(1, -150), f32(0)},
        {IeeeFormat::f32, exactDecimal(3, -150), f32(2)},
        {IeeeFormat::f80, "18446744073709551617", f80(f80Bias + 64, integerBit)},      // 2^64 + 1
        {IeeeFormat::f80, "18446744073709551619", f80(f80Bias + 64, integerBit + 2)},  // 2^64 + 3
        {IeeeFormat::f80, "18446744073709551617.000000000000000000000000000000001", f80(f80Bias + 64, integerBit + 1)},
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 64) + 1, -64), f80(f80Bias, integerBit)},
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 64) + 3, -64), f80(f80Bias, integerBit + 2)},
        // Ties met in 128-bit arithmetic: 74000000000000000020 and ...060 are 8k + 4, in [2^66, 2^67).
        {IeeeFormat::f80, "7400000000000000002e1", f80(f80Bias + 66, 9250000000000000002ULL)},
        {IeeeFormat::f80, "7400000000000000006e1", f80(f80Bias + 66, 9250000000000000008ULL)},
        {IeeeFormat::f80, "7400000000000000002.000000000000000001e1", f80(f80Bias + 66, 9250000000000000003ULL)},
        {IeeeFormat::f80, exactDecimal(1, -16446), f80(0, 0)},
        {IeeeFormat::f80, exactDecimal(3, -16446), f80(0, 2)},
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 64) - 1, -16446), f80(1, integerBit)},
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 65) - 1, 16383 - 64),
         f80(0x7FFF, integerBit)},  // max + half: inf
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 65) - 3, 16383 - 64), f80(0x7FFE, UINT64_MAX - 1)},  // to even
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 66) - 5, 16383 - 65), f80(0x7FFE, UINT64_MAX)},
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 65) - 1, 16383 - 64, "1"), f80(0x7FFF, integerBit)},
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 64) - 1, -16446, "1"), f80(1, integerBit)},
        {IeeeFormat::f80, exactDecimal((mpz_class(1) << 64) - 3, -16446), f80(0, integerBit - 2)},
    };
    for (const Case& c : cases) {
        // The message shows 60 characters at most, since the exact decimal of an f80 near its
        // lower end has more than ten thousand digits.
        EXPECT_EQ(nearest(c.format, c.text), c.expected) << c.text.substr(0, 60);
        EXPECT_EQ(nearestExact(c.format, c.text), c.expected) << c.text.substr(0, 60);
    }
}

TEST(Nearest, BeyondTheRangeAndBelowIt) {
    struct Case {
        IeeeFormat format;
        std::string text;
        Bytes expected;
    };
    const std::string maxF64 = exactDecimal((mpz_class(1) << 53) - 1, 971);
    // The step between the largest doubles is 2^971, so this is the largest one plus half a step.
    // It is the least magnitude that rounds to infinity, because the tie goes to the even side.
    const std::string halfAboveMaxF64 = exactDecimal((mpz_class(1) << 54) - 1, 970);
    // Out of range is not a refusal: the parser succeeds with an infinity or a zero that keeps the
    // sign. The written exponent alone decides nothing, as 0.0000000001e319 is 1e309 and too
    // large, while the 4 with its zeros and e-342 is just 4e-320. The exponents of twenty nines do
    // not fit a 64-bit integer and must still count as huge.
    const Case cases[] = {
        {IeeeFormat::f64, "1.7976931348623158e308", f64(0x7FEFFFFFFFFFFFFF)},
        {IeeeFormat::f64, maxF64, f64(0x7FEFFFFFFFFFFFFF)},
        {IeeeFormat::f64, halfAboveMaxF64, f64(0x7FF0000000000000)},
        {IeeeFormat::f64, "-" + halfAboveMaxF64, f64(0xFFF0000000000000)},
        {IeeeFormat::f64, "1e309", f64(0x7FF0000000000000)},
        {IeeeFormat::f64, "-1e400", f64(0xFFF0000000000000)},
        {IeeeFormat::f64, "1e99999999999999999999", f64(0x7FF0000000000000)},
        {IeeeFormat::f64, "0.0000000001e319", f64(0x7FF0000000000000)},
        {IeeeFormat::f64, "1e-400", f64(0)},
        {IeeeFormat::f64, "-1e-400", f64(0x8000000000000000)},
        {IeeeFormat::f64, "-1e-99999999999999999999", f64(0x8000000000000000)},
        {IeeeFormat::f64, "2.4703282292062327e-324", f64(0)},
        {IeeeFormat::f64, "2.4703282292062328e-324", f64(1)},
        {IeeeFormat::f64, "4e-320", f64(8096)},
        {IeeeFormat::f64, "40000000000000000000000e-342", f64(8096)},
        {IeeeFormat::f32, "3.4028235e38", f32(0x7F7FFFFF)},
        {IeeeFormat::f32, "3.40282357e38", f32(0x7F800000)},
        {IeeeFormat::f32, "1e-46", f32(0)},
        {IeeeFormat::f32, "-1e39", f32(0xFF800000)},
        {IeeeFormat::f80, "1.2e4932", f80(0x7FFF, integerBit)},
        {IeeeFormat::f80, "-1e5000", f80(0xFFFF, integerBit)},
        {IeeeFormat::f80, "1e-4952", f80(0, 0)},
        {IeeeFormat::f80, "-1e-5000", f80(0x8000, 0)},
        {IeeeFormat::f80, "2e-4951", f80(0, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest(c.format, c.text), c.expected) << c.text.substr(0, 60);
        EXPECT_EQ(nearestExact(c.format, c.text), c.expected) << c.text.substr(0, 60);
    }
}

TEST(Nearest, Grammar) {
    struct Case {
        std::string text;
        Bytes expected;  // empty: refused
    };
    // A number needs a digit on at least one side of the point and after an e. The words are taken
    // in lower case only, with an optional sign. A 0x form takes no sign and exactly two digits
    // for each byte, 16 for an f64, so 15 or 17 are refused.
    const Case cases[] = {
        {"1", f64(one64)},
        {"+1", f64(one64)},
        {"1.", f64(one64)},
        {".1e1", f64(one64)},
        {"0001.000", f64(one64)},
        {"10E-1", f64(one64)},
        {"1e+0", f64(one64)},
        {"-0", f64(0x8000000000000000)},
        {"-0.0e5", f64(0x8000000000000000)},
        {"0e999999999999", f64(0)},
        {"nan", f64(0x7FF8000000000000)},
        {"-nan", f64(0xFFF8000000000000)},
        {"inf", f64(0x7FF0000000000000)},
        {"+inf", f64(0x7FF0000000000000)},
        {"-inf", f64(0xFFF0000000000000)},
        {"0x3ff0000000000000", f64(one64)},
        {"0X7FF0000000000001", f64(0x7FF0000000000001)},
        {"", {}},
        {"+", {}},
        {"-", {}},
        {".", {}},
        {"e5", {}},
        {".e5", {}},
        {"1e", {}},
        {"1e+", {}},
        {"1e+-1", {}},
        {"1.2.3", {}},
        {"1,5", {}},
        {" 1", {}},
        {"1 ", {}},
        {"--1", {}},
        {"+-1", {}},
        {"1f", {}},
        {"NaN", {}},
        {"Inf", {}},
        {"infinity", {}},
        {"nan(1)", {}},
        {"0x1p3", {}},
        {"0x3ff000000000000", {}},
        {"0x3ff00000000000000", {}},
        {"0x3ff000000000000g", {}},
        {"-0x3ff0000000000000", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest(IeeeFormat::f64, c.text), c.expected) << c.text;
    EXPECT_EQ(nearest(IeeeFormat::f80, "nan"), f80(0x7FFF, 0xC000000000000000));
    EXPECT_EQ(nearest(IeeeFormat::f80, "-inf"), f80(0xFFFF, integerBit));
    EXPECT_EQ(nearest(IeeeFormat::f80, "0x3fff4000000000000000"), f80(f80Bias, integerBit >> 1));
    EXPECT_EQ(nearest(IeeeFormat::f32, "nan"), f32(0x7FC00000));
    EXPECT_EQ(nearest(IeeeFormat::f32, "0x3f800000"), f32(0x3F800000));
}

// A random decimal: up to 25 digits, anywhere in (and past) the range.
std::string randomDecimal(std::mt19937_64& random, int largestPower) {
    std::string digits;
    const int count = 1 + static_cast<int>(random() % 25);
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
    // The power runs from -largestPower - 40 to largestPower + 19, for f64 from -348 to 327. It
    // reaches further down than up because up to 25 digits in front of it raise the value.
    const int power =
        static_cast<int>(random() % static_cast<std::uint64_t>(2 * largestPower + 60)) - largestPower - 40;
    return (random() % 2 != 0 ? "-" : "") + digits + "e" + std::to_string(power);
}

TEST(Nearest, FastReadingAgreesWithTheExactOne) {
    std::mt19937_64 random(53);
    // f80: decimals of up to 19 digits near the range of the 128-bit arithmetic, and beyond it.
    for (int i = 0; i < 200000; ++i) {
        // The random shift gives numbers of every length, where plain 64-bit draws would nearly
        // all have 19 or 20 digits. A twentieth digit is cut off, as 19 is the most that always
        // fit a 64-bit word.
        std::string digits = std::to_string(random() >> (random() % 64));
        if (digits.size() > 19) digits.resize(19);
        const int power = static_cast<int>(random() % 80) - 40;
        const std::string text = digits + "e" + std::to_string(power);
        ASSERT_EQ(nearest(IeeeFormat::f80, text), nearestExact(IeeeFormat::f80, text)) << text;
    }
    // The shortest texts of random values read back the same both ways.
    for (int i = 0; i < 100000; ++i) {
        const std::string text = shortest(randomF80(random));
        ASSERT_EQ(nearest(IeeeFormat::f80, text), nearestExact(IeeeFormat::f80, text)) << text;
    }
    for (const IeeeFormat format : {IeeeFormat::f32, IeeeFormat::f64}) {
        const int largest = format == IeeeFormat::f32 ? 38 : 308;
        for (int i = 0; i < 100000; ++i) {
            const std::string text = randomDecimal(random, largest);
            ASSERT_EQ(nearest(format, text), nearestExact(format, text)) << text;
        }
        // Significands and powers of ten that the type holds exactly, and
        // those just beyond: one operation's rounding, or the general way.
        const int exact = format == IeeeFormat::f32 ? 24 : 53;
        // The largest power of ten that the type holds exactly. 10^n needs only 5^n in the
        // mantissa: 5^10 is below 2^24 and 5^11 above it; 5^22 is below 2^53 and 5^23 above it.
        const int powers = format == IeeeFormat::f32 ? 10 : 22;
        for (int i = 0; i < 100000; ++i) {
            // Keeps one bit more than the mantissa has, so about half the significands fit exactly
            // and half are just too long. The power below likewise goes two past the exact ones on
            // either side, from -24 to 24 for f64.
            const std::uint64_t significand = (random() >> (64 - exact - 1)) + (i % 4 == 0 ? 0 : 1);
            const int power = static_cast<int>(random() % static_cast<unsigned>(2 * powers + 5)) - powers - 2;
            const std::string text =
                (i % 2 == 0 ? "-" : "") + std::to_string(significand) + "e" + std::to_string(power);
            ASSERT_EQ(nearest(format, text), nearestExact(format, text)) << text;
        }
        // The exact midpoints between neighbours, and a hair either side.
        for (int i = 0; i < 20000; ++i) {
            const Bytes value = randomEncoding(format, random);
            const std::string text = shortest(value);
            if (text.find_first_of("ni") != std::string::npos) continue;
            const int precision = format == IeeeFormat::f32 ? 24 : 53;
            const int bits = format == IeeeFormat::f32 ? 32 : 64;
            std::uint64_t raw = 0;
            // Needs a machine that stores the low byte first, as bytesOf does. For an f32 the
            // upper four bytes stay zero.
            std::memcpy(&raw, value.data(), value.size());
            const std::uint64_t magnitude = raw & ((std::uint64_t{1} << (bits - 1)) - 1);
            const long biased = static_cast<long>(magnitude >> (precision - 1));
            std::uint64_t mantissa = magnitude & ((std::uint64_t{1} << (precision - 1)) - 1);
            if (biased != 0) mantissa |= std::uint64_t{1} << (precision - 1);
            // Now the magnitude is mantissa * 2^exponent with a whole mantissa. The offsets are
            // the bias plus the stored mantissa bits, 127 + 23 and 1023 + 52. Subnormals have the
            // scale of exponent field 1 but no hidden bit. For the double 1 this gives 2^52 and
            // -52.
            const long exponent = (biased == 0 ? 1 : biased) - (format == IeeeFormat::f32 ? 150 : 1075);
            // The point halfway to the next value up is (m + 1/2) * 2^e, written here with whole
            // numbers as (2m + 1) * 2^(e - 1).
            const std::string midpoint =
                exactDecimal(mpz_class(static_cast<unsigned long>(mantissa)) * 2 + 1, exponent - 1);
            const std::string above = exactDecimal(mpz_class(static_cast<unsigned long>(mantissa)) * 2 + 1,
                                                   exponent - 1, "00000000000000000000001");
            for (const std::string& t : {midpoint, above, "0" + midpoint}) {
                ASSERT_EQ(nearest(format, t), nearestExact(format, t)) << t;
            }
            const std::string below =
                exactDecimal(mpz_class(static_cast<unsigned long>(mantissa)) * 20 + 9, exponent - 1);
            ASSERT_EQ(nearest(format, below + "e-1"), nearestExact(format, below + "e-1"));
        }
    }
}

TEST(SameValue, IsTheSameText) {
    // One list for each format, since sameValue reads both its values in a single format.
    const std::vector<Bytes> values[] = {
        {f64(0), f64(0x8000000000000000), f64(one64), f64(one64 + 1), f64(0x7FF0000000000000), f64(0xFFF0000000000000),
         f64(0x7FF8000000000000), f64(0xFFF8000000000000), f64(0x7FF0000000000001), f64(1)},
        {f32(0), f32(0x80000000), f32(0x7FC00000), f32(0x7F800001), f32(0x3F800000)},
        {f80(0, 0), f80(0x8000, 0), f80(f80Bias, integerBit), f80(f80Bias, integerBit >> 1),
         f80(f80Bias - 1, integerBit), f80(0, integerBit), f80(1, integerBit), f80(0x7FFF, integerBit),
         f80(0x7FFF, 0xC000000000000000), f80(0xFFFF, integerBit | 5), f80(0x7FFF, 0), f80(0x7FFF, 1), f80(0xBFFF, 0)},
    };
    for (const auto& group : values) {
        for (const Bytes& a : group) {
            for (const Bytes& b : group) {
                // Sameness is that of the text, not of the number. The two zeros differ, while
                // NaNs of one sign are the same whatever their payload. An f80 unnormal worth one
                // half differs from the normal 0.5, because it is shown as its bits.
                EXPECT_EQ(real48tool::sameValue(formatOf(a), a.data(), b.data()), shortest(a) == shortest(b))
                    << shortest(a) << " / " << shortest(b);
            }
        }
    }
}

TEST(Ieee, MillionF64RoundTrips) {
    std::mt19937_64 random(1000000);
    std::vector<Bytes> values;
    // All values are drawn before the clock starts, so the time covers only writing, reading back
    // and comparing.
    for (int i = 0; i < 1000000; ++i) values.push_back(f64(random()));
    std::string text;
    Bytes back(8);
    std::size_t mismatches = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& value : values) {
        // appendShortest adds to what is there, so without this each text would follow the one
        // before.
        text.clear();
        real48tool::appendShortest(IeeeFormat::f64, value.data(), text);
        // A refused text counts as a mismatch without looking at back, which would still hold the
        // value before it. The comparison goes by sameValue because random bits include NaNs,
        // whose payload the text does not keep.
        if (!real48tool::parseNearest(IeeeFormat::f64, text, back.data()) ||
            !real48tool::sameValue(IeeeFormat::f64, back.data(), value.data())) {
            ++mismatches;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(mismatches, 0U);
    // The time is only printed, with no limit on it, so a slow machine cannot fail the test.
    std::printf("a million f64 written and read back in %.3f s\n", took.count());
}

}  // namespace

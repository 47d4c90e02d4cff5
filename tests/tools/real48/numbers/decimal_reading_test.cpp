// The decimal reading in machine words over every exponent of every
// format: the bounds that the powers of five give held to the exact value
// of every power of ten they cover, and the readings held to the big
// numbers' on random decimals of every length and exponent and on the
// decimals at and about the halves between neighbouring values, with a
// count of how often the words leave a decimal to the big numbers.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "numbers/convert.h"
#include "numbers/exact.h"
#include "numbers/ieee.h"
#include "numbers/ieee_fields.h"
#include "numbers/ieee_nearest.h"
#include "numbers/wide_scaling.h"

namespace {

using real48tool::IeeeFormat;
using runtime::UInt128;

// x * 2^twos as an exact rational.
mpq_class timesTwos(const mpz_class& x, long twos) {
    mpz_class numerator = x;
    mpz_class denominator = 1;
    real48tool::timesPowerOfTwo(numerator, denominator, twos);
    mpq_class value(numerator, denominator);
    value.canonicalize();
    return value;
}

mpq_class decimalValue(const mpz_class& digits, long exponent) {
    const mpz_class ten = real48tool::power(10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
    mpq_class value = exponent >= 0 ? mpq_class(digits * ten) : mpq_class(digits, ten);
    value.canonicalize();
    return value;
}

// Every power of ten the bounds cover, with the least digits, the most, and
// random ones, truncated and not: the exact value (and with truncated
// digits the whole of the interval up to the next digits) lies within the
// bounds, and equals them when they say they are exact. Each power of five
// the table holds serves 56 of these exponents.
TEST(DecimalBounds, HoldTheValueAtEveryExponent) {
    std::mt19937_64 generator(38);
    const UInt128 most = runtime::powerOfTenInteger(38) - 1;
    const UInt128 least38 = runtime::powerOfTenInteger(37);
    for (long q = real48tool::leastBoundedPower; q <= real48tool::largestBoundedPower; ++q) {
        const UInt128 random = (UInt128{generator()} << 64 | generator()) % most + 1;
        const UInt128 random38 = least38 + (UInt128{generator()} << 64 | generator()) % (most - least38);
        for (const UInt128 digits : {UInt128{1}, UInt128{10}, least38, most, random, random38}) {
            for (const bool truncated : {false, true}) {
                if (truncated && digits < runtime::powerOfTenInteger(37)) continue;
                const real48tool::DecimalBounds bounds = real48tool::decimalBounds(digits, q, truncated);
                ASSERT_GE(runtime::bitLength(bounds.high), 125) << q;
                const mpz_class exact = real48tool::toMpz(digits);
                const mpq_class low = decimalValue(exact, q);
                const mpq_class high = truncated ? decimalValue(exact + 1, q) : low;
                const mpz_class bottom = real48tool::toMpz(bounds.high);
                ASSERT_LE(timesTwos(bottom, bounds.binaryExponent), low) << q;
                ASSERT_LE(high, timesTwos(bottom + bounds.spread, bounds.binaryExponent)) << q;
                if (!truncated) {
                    ASSERT_LT(low, timesTwos(bottom + bounds.spread, bounds.binaryExponent)) << q;
                }
                if (bounds.exact) {
                    ASSERT_FALSE(truncated);
                    const mpz_class whole = (bottom << 128) + real48tool::toMpz(bounds.low);
                    ASSERT_EQ(timesTwos(whole, bounds.binaryExponent - 128), low) << q;
                }
            }
        }
        // Exact exactly where the power of five is: 10^0 to 10^55.
        EXPECT_EQ(real48tool::decimalBounds(1, q, false).exact, q >= 0 && q <= 55) << q;
    }
}

// The floor and the rest against half from hand-made bounds: exact ones
// decide at half too, those with a spread only where it keeps to one side
// of every boundary, and shifts past 128 leave 0 and a rest below half.
TEST(ShiftedBounds, DecideOnlyWhereTheBoundsKeepToOneSide) {
    const UInt128 top = UInt128{1} << 127;
    struct Case {
        UInt128 high;
        UInt128 low;
        unsigned spread;
        bool exact;
        int shift;
        bool withHalf;
        bool decided;
        UInt128 floor;
        int restAgainstHalf;
    };
    const Case cases[] = {
        {top | 0x80, 0, 1, true, 8, true, true, top >> 8, 0},             // exactly half
        {top | 0x80, 1, 1, true, 8, true, true, top >> 8, 1},             // just above it
        {top | 0x7F, ~UInt128{0}, 1, true, 8, true, true, top >> 8, -1},  // just below it
        {top | 0x80, 0, 2, false, 8, true, false, 0, 0},                  // may be half itself
        {top | 0x81, 0, 4, false, 8, true, true, top >> 8, 1},
        {top | 0x7E, 0, 2, false, 8, true, true, top >> 8, -1},
        {top | 0x7E, 0, 3, false, 8, true, false, 0, 0},  // reaches half
        {top | 0xFE, 0, 2, false, 8, false, true, top >> 8, 5},
        {top | 0xFE, 0, 3, false, 8, false, false, 0, 0},   // reaches the next floor
        {~UInt128{0}, 0, 2, false, 8, false, false, 0, 0},  // past 2^128
        {top | 1, 0, 2, false, 128, true, true, 0, 1},
        {top, 0, 2, false, 128, true, false, 0, 0},  // may be half itself
        {top - 1, 0, 2, false, 128, true, false, 0, 0},
        {~UInt128{0}, 0, 2, false, 129, true, false, 0, 0},  // may reach 2^128, half of 2^129
        {~UInt128{0}, 0, 2, false, 130, true, true, 0, -1},
        {~UInt128{0}, 5, 1, true, 129, true, true, 0, -1},
    };
    for (const Case& c : cases) {
        const real48tool::DecimalBounds bounds{c.high, c.low, 0, c.spread, c.exact};
        UInt128 floor = 0;
        int restAgainstHalf = 5;
        const bool decided = real48tool::shiftedBounds(bounds, c.shift, c.withHalf, floor, restAgainstHalf);
        const auto where = static_cast<unsigned>(static_cast<std::uint64_t>(c.high) & 0xFFFF);
        EXPECT_EQ(decided, c.decided) << where << " shift " << c.shift;
        if (decided && c.decided) {
            EXPECT_TRUE(floor == c.floor) << where << " shift " << c.shift;
            EXPECT_EQ(restAgainstHalf, c.restAgainstHalf) << where << " shift " << c.shift;
        }
    }
}

// The formats read: Real48 and the three IEEE ones.
enum class Format { real48, f32, f64, f80 };
constexpr Format formats[] = {Format::real48, Format::f32, Format::f64, Format::f80};

const char* nameOf(Format format) {
    switch (format) {
        case Format::real48: return "Real48";
        case Format::f32: return "f32";
        case Format::f64: return "f64";
        default: return "f80";
    }
}

IeeeFormat ieeeOf(Format format) {
    return format == Format::f32 ? IeeeFormat::f32 : format == Format::f64 ? IeeeFormat::f64 : IeeeFormat::f80;
}

// The powers of ten of a first digit from past one end of each format to
// past the other: its least value and its largest have them at -39 and
// 38, -45 and 38, -324 and 308, -4951 and 4932.
std::pair<long, long> leadingRange(Format format) {
    switch (format) {
        case Format::real48: return {-62, 42};
        case Format::f32: return {-52, 42};
        case Format::f64: return {-332, 312};
        default: return {-4962, 4942};
    }
}

std::string outcome(Format format, const std::string& text, bool exact) {
    if (format == Format::real48) {
        try {
            return real48tool::formatHex(exact ? real48tool::fromDecimalReference(text)
                                               : real48tool::fromDecimal(text));
        } catch (const real48tool::Failure& failure) {
            return failure.what();
        }
    }
    unsigned char bytes[10] = {};
    const IeeeFormat ieee = ieeeOf(format);
    const bool read =
        exact ? real48tool::parseNearestExact(ieee, text, bytes) : real48tool::parseNearest(ieee, text, bytes);
    return read ? std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) : "no value";
}

// Whether the words alone read it; the count of those they leave is the
// measure of this reading.
bool readInWords(Format format, const std::string& text) {
    if (format == Format::real48) {
        try {
            return real48tool::fromDecimalInWords(text).has_value();
        } catch (const real48tool::Failure&) {
            return true;  // decided: past the largest value
        }
    }
    unsigned char bytes[10];
    return real48tool::ieee::readNearestInWords(ieeeOf(format), text, bytes);
}

// A random decimal: 1 to 45 digits, most often as many as a 64-bit or a
// 128-bit word holds and one more, written with a point somewhere or none,
// leading zeros now and then, its first digit standing for a power of ten
// drawn from leading.
std::string randomDecimal(std::mt19937_64& generator, std::pair<long, long> leading) {
    static constexpr int counts[] = {1, 2, 5, 9, 15, 17, 18, 19, 19, 20, 20, 21, 25, 30, 37, 38, 38, 39, 40, 45};
    const int count =
        generator() % 2 ? counts[generator() % std::size(counts)] : 1 + static_cast<int>(generator() % 45);
    std::string digits(1, static_cast<char>('1' + generator() % 9));
    for (int d = 1; d < count; ++d) digits += static_cast<char>('0' + generator() % 10);
    const long first =
        leading.first + static_cast<long>(generator() % static_cast<std::uint64_t>(leading.second - leading.first + 1));
    std::string text = generator() % 2 ? "-" : "";
    const int point = static_cast<int>(generator() % (count + 1));  // digits before the point
    const std::string zeros(generator() % 4 == 0 ? generator() % 4 : 0, '0');
    text += zeros + digits.substr(0, static_cast<std::size_t>(point));
    if (point == 0) text += "0";
    if (point < count) text.append(".").append(digits, static_cast<std::size_t>(point));
    // The first digit stands for 10^(exponent + point - 1).
    return text + (generator() % 2 ? "e" : "E") + std::to_string(first - point + 1);
}

// Random decimals of every length over the whole range of each format and
// past both ends: the words give the big numbers' value, and leave at most
// a few in a million to them.
TEST(DecimalReading, WordsAgreeWithTheBigNumbersOnRandomDecimals) {
    std::mt19937_64 generator(4932);
    for (const Format format : formats) {
        constexpr int count = 1000000;
        long left = 0;
        for (int i = 0; i < count; ++i) {
            const std::string text = randomDecimal(generator, leadingRange(format));
            ASSERT_EQ(outcome(format, text, false), outcome(format, text, true)) << nameOf(format) << " " << text;
            if (!readInWords(format, text)) ++left;
        }
        std::cout << nameOf(format) << ": " << left << " of " << count << " random decimals left to the big numbers\n";
        EXPECT_LE(left, count / 100000) << nameOf(format);
    }
}

// The exact decimal of odd * 2^twos, as digits and an exponent.
std::string exactDecimalOf(const mpz_class& odd, long twos) {
    if (twos >= 0) return mpz_class(odd << static_cast<mp_bitcnt_t>(twos)).get_str() + "e0";
    return mpz_class(odd * real48tool::power(5, static_cast<unsigned long>(-twos))).get_str() + "e" +
           std::to_string(twos);
}

// The decimal digits e exponent, and those about it: its first n digits
// (just below it), the same with the last of them one up (just above), and
// itself with a 1 far after its last digit (just above, by less than any
// word holds).
std::vector<std::string> around(const std::string& exact) {
    const std::size_t e = exact.find('e');
    const std::string digits = exact.substr(0, e);
    const long exponent = std::stol(exact.substr(e + 1));
    std::vector<std::string> texts{
        exact, digits + "00000000000000000000000000000000000000000001e" + std::to_string(exponent - 44)};
    for (const std::size_t n : {std::size_t{17}, std::size_t{19}, std::size_t{20}, std::size_t{38}, std::size_t{39},
                                std::size_t{40}, std::size_t{45}}) {
        if (n >= digits.size()) continue;
        const std::string power =
            std::string("e").append(std::to_string(exponent + static_cast<long>(digits.size() - n)));
        const mpz_class first(digits.substr(0, n));
        texts.push_back(first.get_str() + power);
        texts.push_back(mpz_class(first + 1).get_str() + power);
    }
    return texts;
}

// The halves between neighbouring values and the values themselves, exact
// and just off, at every binary exponent of Real48 and f32 and a spread of
// those of f64 and f80, each with both ends: subnormals, the half below the
// least value, the half between the largest value and an overflow.
TEST(DecimalReading, WordsAgreeWithTheBigNumbersAtAndAboutHalves) {
    std::mt19937_64 generator(16445);
    for (const Format format : formats) {
        // Values are m * 2^e for m below 2^precision, e from least to largest.
        int precision = 40;
        long least = 1 - 168;
        long largest = 255 - 168;
        long step = 1;
        if (format != Format::real48) {
            const real48tool::ieee::Layout layout = real48tool::ieee::layoutOf(ieeeOf(format));
            precision = layout.precision;
            least = layout.smallestExponent;
            largest = layout.largestExponent;
            step = format == Format::f80 ? 41 : format == Format::f64 ? 5 : 1;
        }
        const mpz_class top = mpz_class(1) << static_cast<mp_bitcnt_t>(precision);
        const mpz_class normal = top / 2;
        long count = 0;
        long left = 0;
        for (long e = least; e <= largest; e = e + step > largest && e != largest ? largest : e + step) {
            const mpz_class mantissa = normal + (mpz_class(static_cast<unsigned long>(generator())) % normal);
            std::vector<mpz_class> mantissas{mantissa, top - 1};
            // Subnormals and the half below the least value; Real48 has none.
            if (e == least && format != Format::real48) {
                mantissas.push_back(0);
                mantissas.push_back(mpz_class(static_cast<unsigned long>(generator())) % normal);
            }
            for (const mpz_class& m : mantissas) {
                std::vector<std::string> texts = around(exactDecimalOf(2 * m + 1, e - 1));
                if (m != 0) {
                    for (std::string& text : around(exactDecimalOf(m, e))) texts.push_back(std::move(text));
                }
                for (const std::string& text : texts) {
                    ASSERT_EQ(outcome(format, text, false), outcome(format, text, true))
                        << nameOf(format) << " " << text;
                    ++count;
                    if (!readInWords(format, text)) ++left;
                }
            }
        }
        std::cout << nameOf(format) << ": " << left << " of " << count << " decimals at or about halves and values "
                  << "left to the big numbers\n";
    }
}

}  // namespace

// The exact conversions: the decimal reading in machine words held to the
// big numbers, and both held to the tests' own model of the rounding
// (tests/runtime/real_reference.h), which shares no code with the
// library's; the doubles likewise; the exact decimal of a value.
#include "numbers/convert.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "numbers/exact.h"
#include "real_reference.h"
#include "runtime/internal/real48_arithmetic.h"

namespace {

using real48tool::Real48;
using runtime::hiddenBit;

// What the tool gives for a text: the bytes, or its failure's message.
std::string readAs(Real48 (*read)(std::string_view), const std::string& text) {
    try {
        return real48tool::formatHex(read(text));
    } catch (const real48tool::Failure& failure) {
        return failure.what();
    }
}

// What the model gives for a rational: the nearest value with the sign,
// or the tool's message of a value too large.
std::string modelOf(const mpq_class& value) {
    const reference::Rounded rounded = reference::nearest(reference::absolute(value));
    if (!rounded) return "too large for Real48 (the largest is about 1.7014118346e+38)";
    Real48 result = *rounded;
    if (value < 0 && result.bytes[0] != 0) result.bytes[5] |= 0x80;
    return real48tool::formatHex(result);
}

}  // namespace

namespace {

// The decimal reading in machine words held to the big numbers: random
// decimals of 1 to 19 digits over every exponent that either path takes,
// the exact halves between neighbouring values, and the ends of the range.
TEST(FromDecimal, MachineWordsAgreeWithTheBigNumbers) {
    std::mt19937_64 generator(48);
    auto check = [](const std::string& text) {
        std::string fast;
        std::string exact;
        try {
            fast = real48tool::formatHex(real48tool::fromDecimal(text));
        } catch (const real48tool::Failure& failure) {
            fast = failure.what();
        }
        try {
            exact = real48tool::formatHex(real48tool::fromDecimalReference(text));
        } catch (const real48tool::Failure& failure) {
            exact = failure.what();
        }
        EXPECT_EQ(fast, exact) << text;
    };
    for (int i = 0; i < 200000; ++i) {
        const int count = 1 + static_cast<int>(generator() % 19);
        std::string digits;
        for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + generator() % 10);
        const long exponent = static_cast<long>(generator() % 100) - 65;
        check((generator() % 2 ? "-" : "") + digits + "e" + std::to_string(exponent));
    }
    // Exact halves: (2M + 1) * 2^(e - 169) for mantissas and exponents whose
    // halves have few enough decimal digits.
    for (int e = 129; e <= 200; ++e) {
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t m = hiddenBit | (generator() & (hiddenBit - 1));
            const mpz_class half = mpz_class(static_cast<unsigned long>(2 * m + 1))
                                   << static_cast<mp_bitcnt_t>(e - 129);
            check(half.get_str());
        }
    }
    for (const char* text : {"1.7014118346046923e38", "1.70141183460469231731687303715884105727e38", "1.7014118346e38",
                             "2.938735877055718769921841343055614194546663891930218803771879265696043148636817932128906"
                             "25e-39",
                             "1.4693679385278594e-39", "1.4693679385278593e-39", "1e-39", "3e-39", "0.5", "1",
                             "99999999999999999999e18", "18446744073709551615", "9999999999999999999e-19"}) {
        check(text);
    }
}

}  // namespace

namespace {

// Random decimals over the whole range and past both ends, the exact halves
// between neighbouring values, and the texts at the ends: the fast reading
// and the big numbers each give the model's nearest value.
TEST(FromDecimal, EqualsTheModelsNearestValue) {
    std::mt19937_64 generator(4048);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        const int count = 1 + static_cast<int>(generator() % 25);
        std::string digits;
        for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + generator() % 10);
        const long exponent = static_cast<long>(generator() % 100) - 65;
        texts.push_back((generator() % 2 ? "-" : "") + digits + "E" + std::to_string(exponent));
    }
    for (int e = 1; e <= 255; e += 3) {
        // (2M + 1) * 2^(e - 169): halfway between M and M + 1 at exponent byte e.
        const std::uint64_t m = hiddenBit | (generator() & (hiddenBit - 1));
        const long power = e - 169;
        const mpz_class odd(static_cast<unsigned long>(2 * m + 1));
        texts.push_back(power >= 0
                            ? mpz_class(odd << static_cast<mp_bitcnt_t>(power)).get_str()
                            : mpz_class(odd * real48tool::power(5, static_cast<unsigned long>(-power))).get_str() +
                                  "E" + std::to_string(power));
    }
    for (const char* text : {"1.7014118346046923E38", "1.70141183460469231731687303715884105728E38",
                             "2.9387358770557E-39", "2.93873587705571876992E-39", "1.4693679385278594E-39",
                             "1.46936793852785938496E-39", "0.5", "1", "0", "99999999999.5"}) {
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::string expected = modelOf(reference::parseDecimal(text));
        EXPECT_EQ(readAs(real48tool::fromDecimal, text), expected) << text;
        EXPECT_EQ(readAs(real48tool::fromDecimalReference, text), expected) << text;
    }
}

// Doubles of every exponent a Real48 has and past it: the nearest value to
// the double exactly.
TEST(FromDouble, EqualsTheModelsNearestValue) {
    std::mt19937_64 generator(64);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t exponent = 1023 - 140 + generator() % 280;
        const std::uint64_t bits = (generator() & 0x800F'FFFF'FFFF'FFFFu) | exponent << 52;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        std::string got;
        try {
            got = real48tool::formatHex(real48tool::fromDouble(value));
        } catch (const real48tool::Failure& failure) {
            got = failure.what();
        }
        EXPECT_EQ(got, modelOf(mpq_class(value))) << value;
    }
}

TEST(ExactDecimal, EveryDigitOfTheValue) {
    struct Case {
        Real48 value;
        const char* text;
    };
    const Case cases[] = {
        {{{0, 1, 2, 3, 4, 5}}, "0"},
        {{{0x81, 0, 0, 0, 0, 0x80}}, "-1"},
        {{{0x8F, 0, 0, 0, 0x50, 0x43}}, "25000"},
        {{{0x80, 0, 0, 0, 0, 0}}, "0.5"},
        {{{0x01, 0, 0, 0, 0, 0}},
         "0.000000000000000000000000000000000000002938735877055718769921841343055614194546663891930218803771879265696"
         "04314863681793212890625"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(real48tool::exactDecimal(c.value), c.text);
        if (c.value.bytes[0] != 0) {
            EXPECT_EQ(real48tool::fromDecimal(c.text), c.value) << c.text;
        }
    }
}

}  // namespace

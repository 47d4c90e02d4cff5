/*
 * Checks the six-byte real type's encoding, conversion from integers, rounding, multiplication and
 * conversion to decimal digits. The yardstick is a slow reference that works in exact integers and
 * fractions. The Real48Reference tests hold that reference to values known by hand; the others
 * compare the library with it bit for bit, on fixed tables and on long generated runs. The
 * generators take fixed seeds, so a failing value comes back on the next run. Only the overflow of
 * a multiplication needs the fake platform, because it ends the program.
 */
#include "runtime/real48.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "real_reference.h"
#include "runtime/frame.h"
#include "runtime/internal/real48_arithmetic.h"

namespace runtime {
namespace {

using reference::bytes;
using reference::hex;

// Byte 0 is the exponent, with 0x81 for 2^0. Bytes 1 to 5 hold 39 mantissa bits, lowest byte
// first, below a leading one that is not stored; the top bit of byte 5 is the sign. So 83 00 00 00
// 00 20 is 4 * 1.25 = 5.
constexpr Real48 one = {{0x81, 0, 0, 0, 0, 0}};
constexpr Real48 two = {{0x82, 0, 0, 0, 0, 0}};
// The top bit of the last byte is the sign, so 0x7F there means all mantissa bits set in a
// positive number.
constexpr Real48 largest = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};
// Exponent byte 1 is the lowest that still stands for a number, 2^-128, because byte 0 marks a
// zero.
constexpr Real48 smallest = {{0x01, 0, 0, 0, 0, 0}};
// The next value above 1, larger by 2^-39.
constexpr Real48 onePlusUlp = {{0x81, 0x01, 0, 0, 0, 0}};
constexpr Real48 pi = {{0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};

TEST(Real48Format, EncodingsDecodeToTheirValues) {
    struct Case {
        Real48 value;
        mpq_class exact;
    };
    const Case cases[] = {
        {bytes(0x81, 0, 0, 0, 0, 0x00), 1},         {bytes(0x81, 0, 0, 0, 0, 0x80), -1},
        {bytes(0x83, 0, 0, 0, 0, 0x20), 5},         {bytes(0x8F, 0, 0, 0, 0x50, 0x43), 25000},
        {bytes(0x91, 0, 0, 0, 0x24, 0x74), 125000}, {bytes(0, 0, 0, 0, 0, 0), 0},
        {bytes(0, 0xFF, 1, 2, 3, 0x80), 0},
    };
    // The last row has exponent byte 0 with other bits set, a sign among them, and still counts as
    // zero.
    for (const Case& c : cases) EXPECT_EQ(reference::exact(c.value), c.exact) << hex(c.value);

    // 1/10 is 1.6 * 2^-4, hence the exponent 0x81 - 4 = 0x7D. The endless CC pattern is rounded up
    // in the lowest byte to CD.
    EXPECT_EQ(reference::nearest(mpq_class(1, 10)), bytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C));
    const mpq_class piText = reference::parseDecimal("3.14159265358979323846264338327950288");
    EXPECT_EQ(reference::nearest(piText), pi);
    EXPECT_EQ(reference::exact(largest),
              (mpq_class(2) - mpq_class(1, mpz_class(1) << 39)) * mpq_class(mpz_class(1) << 126));
    EXPECT_EQ(reference::exact(smallest), mpq_class(1, mpz_class(1) << 128));
}

// Entry i holds 10^(4i), so the ten entries run from 10^0 to 10^36.
TEST(Real48Format, PowersOfTenAreTheNearestValues) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(powersOfTen[i], reference::nearest(reference::powerOfTen(4 * i))) << i;
    }
}

// A 32-bit integer fits the 40-bit mantissa, so each result is exact. INT32_MIN is the special
// row: its magnitude 2^31 does not fit the type, and it must come out as exponent 0x81 + 31 = 0xA0
// with the sign set.
TEST(Real48FromInteger, Table) {
    struct Case {
        std::int32_t value;
        Real48 expected;
    };
    const Case cases[] = {
        {0, bytes(0, 0, 0, 0, 0, 0)},
        {1, bytes(0x81, 0, 0, 0, 0, 0)},
        {-1, bytes(0x81, 0, 0, 0, 0, 0x80)},
        {5, bytes(0x83, 0, 0, 0, 0, 0x20)},
        {32767, bytes(0x8F, 0, 0, 0, 0xFE, 0x7F)},
        {-32768, bytes(0x90, 0, 0, 0, 0, 0x80)},
        {100000, bytes(0x91, 0, 0, 0, 0x50, 0x43)},
        {2147483647, bytes(0x9F, 0, 0xFE, 0xFF, 0xFF, 0x7F)},
        {INT32_MIN, bytes(0xA0, 0, 0, 0, 0, 0x80)},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(realFromInteger(c.value)), hex(c.expected)) << c.value;
}

// The rounding of the reference, held to the cases of a working exponent E
// and a 48-bit T with its top bit set: 40 mantissa bits over 8 guard bits,
// the value T * 2^(E - 176).
TEST(Real48Reference, RoundsCarriesUnderflowsAndOverflows) {
    // With exponent 129 this T stands for 2^47 * 2^-47 = 1. The low 8 bits are the guard bits, so
    // 0x7F is just under half a unit and 0x80 is exactly half.
    const std::uint64_t top = std::uint64_t{1} << 47;
    struct Case {
        int exponent;
        std::uint64_t t;
        bool overflow;
        Real48 expected;
    };
    const Case cases[] = {
        {129, top, false, one},
        {129, top | 0x7F, false, one},                       // below half: down
        {129, top | 0x80, false, onePlusUlp},                // half: away from zero
        {129, (std::uint64_t{1} << 48) - 1, false, two},     // carry into the exponent
        {0, (std::uint64_t{1} << 48) - 1, false, smallest},  // the carry lifts it into range
        {0, top, false, Real48{}},                           // too small: zero
        {-127, top, false, Real48{}},
        {255, (std::uint64_t{1} << 48) - 0x81, false, largest},
        {255, (std::uint64_t{1} << 48) - 0x80, true, Real48{}},  // overflow by the rounding alone
        {256, top, true, Real48{}},
    };
    auto rounded = [](bool sign, int exponent, std::uint64_t t) {
        return reference::roundInteger(sign, t, exponent - 176);
    };
    for (const Case& c : cases) {
        const reference::Rounded result = rounded(false, c.exponent, c.t);
        // The reference returns no value for an overflow; a result too small is an ordinary zero.
        EXPECT_EQ(!result.has_value(), c.overflow) << c.exponent << " " << c.t;
        if (!c.overflow && result) {
            EXPECT_EQ(hex(*result), hex(c.expected)) << c.exponent << " " << c.t;
        }
    }
    EXPECT_EQ(hex(*rounded(true, 129, top)), "81 00 00 00 00 80");
    EXPECT_EQ(hex(*rounded(true, 0, top)), "00 00 00 00 00 00") << "a zero never keeps a sign";
}

// The library's one rounding of an exact integer times a power of two,
// which the tools' exact conversions also take, against the reference's:
// integers of every bit length, scaled to land all over the range and just
// past both ends, the carry of a mantissa of all ones included.
TEST(Real48Rounding, NearestRealIsTheReferenceRounding) {
    reference::Generator generator(0x5EED0048);
    int checked = 0;
    for (int i = 0; i < 400'000; ++i) {
        // Lengths run from 1 to 128 bits, so both integers that fit the mantissa and integers that
        // must be rounded occur.
        const int bits = 1 + static_cast<int>(generator.bits(7));
        UInt128 n = UInt128{generator.bits(64)} << 64 | generator.bits(64);
        n >>= 128 - bits;
        // Setting the top bit after the shift makes the length exactly bits, which the choice of
        // the scale relies on.
        n |= UInt128{1} << (bits - 1);
        // Forty-one ones at the top are a full mantissa and a half, so the rounding always
        // carries. The step is left out for short integers, where the shift by bits - 41 would be
        // negative.
        if (i % 8 == 0 && bits > 41) n |= ((UInt128{1} << 41) - 1) << (bits - 41);  // rounds up into the exponent
        // The range is -3 to 260, a few steps past both 1 and 255, the ends of the usable exponent
        // bytes.
        const int exponent = -3 + static_cast<int>(generator.bits(64) % 264);       // after it is normalised
        // The leading bit of n is worth 2^(bits - 1), so with this scale the value starts at
        // 2^(exponent - 129), which is what that exponent byte means.
        const int scale = exponent - 128 - bits;
        const bool sign = generator.bits(1) != 0;
        const PackResult got = nearestReal(sign, n, scale);
        const reference::Rounded expected = reference::roundInteger(sign, n, scale);
        // An overflow must be reported by both sides; otherwise all six bytes must agree, so a
        // zero with a sign would fail.
        const bool same = expected ? !got.overflow && got.value == *expected : got.overflow;
        ASSERT_TRUE(same) << "bits " << bits << ", scale " << scale << ": " << hex(got.value)
                          << (got.overflow ? " overflow" : "") << ", reference "
                          << (expected ? hex(*expected) : "overflow");
        ++checked;
    }
    // Far outside the range: zero, or an overflow.
    EXPECT_EQ(nearestReal(false, 1, -100000).value, Real48{});
    EXPECT_TRUE(nearestReal(false, 1, 100000).overflow);
    // An integer of 0 gives the plain zero even when the sign is asked for.
    EXPECT_EQ(nearestReal(true, 0, 5).value, Real48{});
    RecordProperty("checked", checked);
}

// The rows pick the rounding edges. 1.5 times the value after 1 falls on half a unit and goes up
// to 2 units; the value just below 2 times the value after 1 falls a trace under half and gives
// exactly 2. Half the smallest value becomes zero, and any operand with exponent byte 0 gives the
// plain zero.
TEST(Real48Multiply, Table) {
    struct Case {
        Real48 left;
        Real48 right;
        bool overflow;
        Real48 expected;
    };
    const Real48 half = bytes(0x80, 0, 0, 0, 0, 0);
    // Its square is about 10^-40, below the smallest value of about 2.9 * 10^-39, so the product
    // is zero.
    const Real48 tenToMinus20 = *reference::nearest(reference::powerOfTen(-20));
    const Case cases[] = {
        {bytes(0x83, 0, 0, 0, 0, 0x20), bytes(0x8F, 0, 0, 0, 0x50, 0x43), false, bytes(0x91, 0, 0, 0, 0x24, 0x74)},
        {bytes(0x82, 0, 0, 0, 0, 0x80), bytes(0x82, 0, 0, 0, 0, 0x40), false, bytes(0x83, 0, 0, 0, 0, 0xC0)},
        {bytes(0x81, 0, 0, 0, 0, 0x40), onePlusUlp, false, bytes(0x81, 0x02, 0, 0, 0, 0x40)},
        {bytes(0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F), onePlusUlp, false, two},
        {largest, one, false, largest},
        {largest, two, true, Real48{}},
        {largest, onePlusUlp, true, Real48{}},
        {tenToMinus20, tenToMinus20, false, Real48{}},
        {smallest, half, false, Real48{}},
        {smallest, one, false, smallest},
        {pi, bytes(0, 0, 0, 0, 0, 0), false, Real48{}},
        {pi, bytes(0, 0x12, 0x34, 0x56, 0x78, 0x9A), false, Real48{}},
        {bytes(0, 0, 0, 0, 0, 0x80), bytes(0x81, 0, 0, 0, 0, 0x80), false, Real48{}},
    };
    for (const Case& c : cases) {
        // Each row runs in both orders, as the product must not depend on which operand comes
        // first.
        for (const auto& [a, b] : {std::pair{c.left, c.right}, std::pair{c.right, c.left}}) {
            const PackResult result = realProduct(a, b);
            EXPECT_EQ(result.overflow, c.overflow) << hex(a) << " * " << hex(b);
            // After an overflow only the flag is compared; the value is left open.
            if (!c.overflow) {
                EXPECT_EQ(hex(result.value), hex(c.expected)) << hex(a) << " * " << hex(b);
            }
        }
    }
}

Real48 multiplyUnderTest(Real48 a, Real48 b) { return realMultiply(a, b); }

TEST(Real48Multiply, OverflowIsRunTimeError205) {
    fake::reset();
    // Starts with a value that the product cannot give, so an assignment made in spite of the
    // error would show.
    Real48 target = one;
    const auto status = fake::runProgram([&] {
        // The start belongs inside the body: the overflow ends the program through the run error
        // sequence, which writes its report from the started frame.
        startRuntime();
        target = multiplyUnderTest(largest, two);
    });
    EXPECT_EQ(status, 205);
    EXPECT_EQ(target, one) << "no result is delivered";
    EXPECT_EQ(fake::state().report.substr(0, 21), "Runtime error 205 at ");
    EXPECT_NE(fake::state().report.substr(21, 9), "0000:0000");
}

TEST(Real48Multiply, EqualsTheExactProductRounded) {
    reference::Generator generator(0x5EED0001);
    constexpr int pairs = 1'000'000;
    int overflows = 0;
    int underflows = 0;
    int failures = 0;
    // Stops after ten failures, so that a broken multiplication does not flood the log with a
    // million messages.
    for (int i = 0; i < pairs && failures < 10; ++i) {
        Real48 a;
        Real48 b;
        if (i % 4 == 0) {
            // Exponents whose sum lands near either end of the range.
            a = generator.value();
            // The product's exponent byte is the sum of both less 129, or less 128 when the
            // mantissas carry. Sums of 127 to 130 therefore lie around the lower end and 382 to
            // 385 around the upper one.
            const int sum = (i % 8 == 0 ? 128 : 383) + static_cast<int>(generator.bits(2)) - 1;
            const int other = sum - a.bytes[0];
            // The wanted second exponent may lie outside 1 to 255 and is then moved to the nearer
            // end, which keeps the operand a valid number other than zero.
            b = reference::Generator::make(generator.bits(1) != 0,
                                           other < 1     ? 1
                                           : other > 255 ? 255
                                                         : other,
                                           generator.mantissa());
        } else {
            a = generator.value();
            b = generator.value();
        }
        const PackResult got = realProduct(a, b);
        const reference::Rounded expected = reference::product(a, b);
        if (!expected) ++overflows;
        if (expected && expected->bytes[0] == 0) ++underflows;
        const bool same = expected ? !got.overflow && got.value == *expected : got.overflow;
        if (!same) {
            ++failures;
            ADD_FAILURE() << hex(a) << " * " << hex(b) << " gave " << hex(got.value)
                          << (got.overflow ? " overflow" : "") << ", exact rounding "
                          << (expected ? hex(*expected) : "overflow");
        }
    }
    // These two counts show that the sample really reached both ends; without them the run could
    // pass having tried only ordinary products.
    EXPECT_GT(overflows, 1000);
    EXPECT_GT(underflows, 1000);
    RecordProperty("pairs", pairs);
}

// The steps of the reference that the conversion is held to, at the ends
// where they matter.
TEST(Real48Reference, QuotientAndTimesTenAtTheEdges) {
    EXPECT_EQ(reference::quotient(Real48{}, pi), Real48{});
    EXPECT_EQ(reference::quotient(bytes(0, 1, 2, 3, 4, 0x85), pi), Real48{}) << "any zero";
    // The divisor is 2 * 1.5 = 3. The result is 1.333... * 2^-2, so the exponent is 0x7F and the
    // lowest byte is rounded up to AB.
    EXPECT_EQ(hex(*reference::quotient(one, bytes(0x82, 0, 0, 0, 0, 0x40))), "7F AB AA AA AA 2A") << "1/3 rounded";
    EXPECT_EQ(reference::timesTen(bytes(0, 9, 9, 9, 9, 0x89)), bytes(0, 9, 9, 9, 9, 0x89))
        << "a zero comes back unchanged";
    EXPECT_FALSE(reference::timesTen(largest).has_value());
    // Ten times this is 16.015625 * 2^123, just over 2^127 and so out of range. The next line's
    // 15.9375 * 2^123 still fits, with the highest exponent byte, 0xFF.
    EXPECT_FALSE(reference::timesTen(bytes(0xFC, 0, 0, 0, 0, 0x4D)).has_value()) << "1.6015625 * 2^123";
    EXPECT_EQ(hex(*reference::timesTen(bytes(0xFC, 0, 0, 0, 0, 0x4C))), "FF 00 00 00 00 7F") << "1.59375 * 2^123";
    // The operand is -1 and the result +10: the step drops the sign of a number that is not zero.
    EXPECT_EQ(hex(*reference::timesTen(bytes(0x81, 0, 0, 0, 0, 0x80))), "84 00 00 00 00 20") << "positive";
}

// 10^a as the conversion builds it: the nearest 10^(4i), then times-ten
// steps, each rounded.
TEST(Real48Reference, BuildsTheKnownPowers) {
    for (int a = 0; a <= 38; ++a) {
        const Real48 built = reference::builtPowerOfTen(a);
        const Real48 nearest = *reference::nearest(reference::powerOfTen(a));
        const std::uint64_t builtMantissa = reference::mantissaOf(built);
        const std::uint64_t nearestMantissa = reference::mantissaOf(nearest);
        // Mantissas can be compared by subtraction only when the exponents agree, so this check
        // stops the test first.
        ASSERT_EQ(built.bytes[0], nearest.bytes[0]) << a;
        const long long difference = static_cast<long long>(builtMantissa) - static_cast<long long>(nearestMantissa);
        // The rounded steps add up to one unit in the last place for three powers: 10^22 comes out
        // low, 10^30 and 10^35 high. The digits depend on these exact values, so a more accurate
        // power here would be a change of behaviour.
        const long long expected = a == 22 ? -1 : (a == 30 || a == 35) ? 1 : 0;
        EXPECT_EQ(difference, expected) << "10^" << a;
    }
}

// The factor of each exponent byte scales exactly: a multiplication by P
// takes P * 2^42, and a division by P takes C with C * P at least 2^121 and
// above it by less than 2^40, so that M * C / 2^80 stays below the next
// integer above M * 2^41 / P for every 40-bit mantissa M.
TEST(Real48ToDigits, ScalingFactorsGiveExactProductsAndQuotients) {
    const UInt128 scale = UInt128{1} << 121;
    for (int e = 1; e <= 255; ++e) {
        // 77/256 is close to the decimal logarithm of 2, so k estimates the decimal exponent from
        // the binary one. For e = 255 it is 9784/256, cut to 38.
        const int numerator = (e - 128) * 77 + 5;
        // C++ division cuts towards zero, so negative numerators are rounded down by hand: for e =
        // 1, -9774/256 gives -39.
        int k = numerator >= 0 ? numerator / 256 : -((-numerator + 255) / 256);
        // 10^39 is larger than the largest real, so the lowest exponent is scaled by 10^38
        // instead.
        if (k == -39) k = -38;
        const UInt128 power = reference::mantissaOf(reference::builtPowerOfTen(k < 0 ? -k : k));
        const Scaling& scaling = scalingOf(static_cast<std::uint8_t>(e));
        ASSERT_EQ(estimateOf(e), k) << e;
        const UInt128 factor = UInt128{scaling.factorHigh} << 64 | scaling.factorLow;
        if (k <= 0) {
            // For k of 0 or less the value is multiplied by 10^-k, and the factor is that power's
            // mantissa, exactly. For positive k the factor is a reciprocal rounded up, which the
            // two bounds below check.
            ASSERT_TRUE(factor == power << 42) << e;
        } else {
            ASSERT_GE(factor * power, scale) << e;
            ASSERT_LT(factor * power - scale, UInt128{1} << 40) << e;
        }
    }
}

// The digits are taken by their count, so nothing here relies on a terminating null, and a count
// of 0 gives an empty text.
std::string digitsOf(const DecimalDigits& d) { return std::string(d.digits, d.count); }

// The scaled value y with K, and the rounded digits at -11 and at one other
// precision, exactly as the slow form builds them from the exact operations.
void expectStepByStepDigits(const Real48& value, int precision) {
    const reference::TwelveDigits expected = reference::twelveDigits(value);
    // y * 2^42 as the conversion holds it, taken back to its 40-bit
    // mantissa: the bits below those 40 are all zero.
    const ScaledValue scaled = scaledValue(wordOf(value));
    const std::uint64_t fixed = scaled.fixed();
    // The length in bits of the fixed-point number; countl_zero gives the zeros above its leading
    // one.
    const int bits = fixed == 0 ? 0 : 64 - std::countl_zero(fixed);
    Real48 y{};
    if (fixed != 0) {
        ASSERT_EQ(fixed & ((std::uint64_t{1} << (bits - 40)) - 1), 0u) << hex(value);
        // The leading bit of y * 2^42 is worth 2^(bits - 43) in y, so the exponent byte is 129 +
        // bits - 43 = bits + 86. For y = 1 there are 43 bits, which gives 129, or 0x81.
        y = packReal(false, static_cast<std::uint8_t>(bits + 86), fixed >> (bits - 40));
    }
    ASSERT_EQ(hex(y), hex(expected.scaled)) << hex(value);
    ASSERT_EQ(scaled.estimate, expected.exponent) << hex(value);
    // The precision -11 asks for the most digits and is tried for every value, next to the one
    // passed in.
    for (const int p : {-11, precision}) {
        const reference::RoundedDigits rounded = reference::roundedDigits(expected, p);
        const DecimalDigits d = realToDigits(value, static_cast<std::int16_t>(p));
        ASSERT_EQ(digitsOf(d), rounded.digits) << hex(value) << " at " << p;
        ASSERT_EQ(d.exponent, rounded.exponent) << hex(value) << " at " << p;
    }
}

TEST(Real48ToDigits, GeneratedValuesGiveTheDigitsOfTheStepByStepConversion) {
    int precision = -11;
    for (const Real48& value : reference::generatedValues(0x5EED0004, 300'000)) {
        // The precision moves on with each value, from -10 to 11 and round again, so every setting
        // meets many different values without running all of them for each.
        precision = precision == 11 ? -10 : precision + 1;
        // A failed ASSERT in a helper returns only from the helper; this macro makes it stop the
        // loop here as well.
        ASSERT_NO_FATAL_FAILURE(expectStepByStepDigits(value, precision));
    }
}

// The values beside the carries of the rounding give the digits of the
// slow form.
TEST(Real48ToDigits, ValuesBesideCarriesGiveTheDigitsOfTheStepByStepConversion) {
    int precision = -11;
    for (const Real48& value : reference::valuesBesideCarries()) {
        precision = precision == 11 ? -10 : precision + 1;
        ASSERT_NO_FATAL_FAILURE(expectStepByStepDigits(value, precision));
    }
}

// The twelve digits of the slow form, which the digits of the library are
// held to, for the values whose digits are known.
TEST(Real48Reference, TwelveDigitsOfKnownValues) {
    // Pi shows that the twelfth digit is cut and not rounded: its digits go on after 314159265358
    // with 97.
    struct Case {
        Real48 value;
        const char* digits;
        int exponent;
    };
    const Case cases[] = {
        {bytes(0x8F, 0, 0, 0, 0x50, 0x43), "250000000000", 4},
        {bytes(0x91, 0, 0, 0, 0x24, 0x74), "125000000000", 5},
        {pi, "314159265358", 0},
        {smallest, "293873587705", -39},
        {largest, "170141183460", 38},
        {bytes(0xA5, 0xFC, 0x3F, 0xB7, 0x43, 0x3A), "999999999995", 10},
        {bytes(0xCC, 0x00, 0xA4, 0x0D, 0x60, 0x01), "381848216645", 22},
        {bytes(0x80, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A), "666666666667", -1},
        {bytes(0xC9, 0x39, 0x1B, 0xEA, 0x70, 0x5E), "820662705994", 21},  // scaled by 10^-21, not 10^-22 and ten
        {*reference::nearest(reference::parseDecimal("0.004")), "399999999999", -3},
        {bytes(0, 0, 0, 0, 0, 0), "000000000000", 0},
    };
    for (const Case& c : cases) {
        const reference::TwelveDigits twelve = reference::twelveDigits(c.value);
        EXPECT_EQ(twelve.digits, c.digits) << hex(c.value);
        EXPECT_EQ(twelve.exponent, c.exponent) << hex(c.value);
    }
    // The exact value begins 381848216644, yet the table expects 381848216645: the rounding in the
    // scaling step moves the twelfth digit, and the library has to give the same.
    EXPECT_EQ(reference::exact(bytes(0xCC, 0x00, 0xA4, 0x0D, 0x60, 0x01)), mpq_class("38184821664492438945792"));
}

// A negative precision counts significant digits, any other counts places after the decimal point.
// 0.006 with two places keeps 2 - 3 + 1 = 0 digits, yet rounds up to "1" with exponent -2, while
// 0.004 rounds to no digits at all. A carry out of the first digit leaves "1" and raises the
// exponent, as 9.5 with no places shows.
TEST(Real48ToDigits, RoundedDigitsOfKnownValues) {
    struct Case {
        Real48 value;
        int precision;
        const char* digits;
        int exponent;
    };
    // 8 * 1.1875 = 9.5, an exact half at no decimal places.
    const Real48 nine5 = bytes(0x84, 0, 0, 0, 0, 0x18);
    const Case cases[] = {
        {bytes(0x8F, 0, 0, 0, 0x50, 0x43), -11, "25000000000", 4},
        {bytes(0x91, 0, 0, 0, 0x24, 0x74), -11, "12500000000", 5},
        {pi, -11, "31415926536", 0},
        {Real48{}, -11, "00000000000", 0},
        {bytes(0, 7, 7, 7, 7, 0xF7), -3, "000", 0},
        {smallest, -11, "29387358771", -39},
        {largest, -11, "17014118346", 38},
        {bytes(0xA5, 0xFC, 0x3F, 0xB7, 0x43, 0x3A), -11, "1", 11},
        {bytes(0xCC, 0x00, 0xA4, 0x0D, 0x60, 0x01), -11, "38184821665", 22},
        {*reference::nearest(reference::parseDecimal("0.006")), 2, "1", -2},
        {*reference::nearest(reference::parseDecimal("0.004")), 2, "", -3},
        {*reference::nearest(reference::parseDecimal("0.0009")), 2, "", -4},
        {nine5, 0, "1", 1},
        {bytes(0x80, 0, 0, 0, 0, 0), 0, "1", 0},
        {pi, 11, "31415926536", 0},
        {pi, -2, "31", 0},
        {bytes(0x91, 0, 0, 0, 0x24, 0x74), -2, "13", 5},
        {bytes(0x84, 0, 0, 0, 0x80, 0x1F), -2, "1", 1},  // 9.96875 at two digits: the carry removes both nines
    };
    for (const Case& c : cases) {
        const DecimalDigits d = realToDigits(c.value, static_cast<std::int16_t>(c.precision));
        EXPECT_EQ(digitsOf(d), c.digits) << hex(c.value) << " at " << c.precision;
        EXPECT_EQ(d.exponent, c.exponent) << hex(c.value) << " at " << c.precision;
    }
}

// The rounding of twelve digits at a keep count, done on the integer they make.
TEST(Real48ToDigits, RoundingMatchesIntegerRoundingOfTheTwelveDigits) {
    reference::Generator generator(0x5EED0005);
    for (int i = 0; i < 100'000; ++i) {
        const Real48 value = generator.value();
        const reference::TwelveDigits leading = reference::twelveDigits(value);
        const mpz_class twelve(leading.digits);
        for (int precision = -11; precision <= 11; ++precision) {
            const DecimalDigits d = realToDigits(value, static_cast<std::int16_t>(precision));
            // For pi, with exponent 0, precision 2 keeps 2 + 0 + 1 = 3 digits, and precision -2
            // keeps 2.
            int keep = precision < 0 ? -precision : precision + leading.exponent + 1;
            // The rounding place lies more than one position before the first digit, so no carry
            // can reach it: no digits remain, and the exponent stays.
            if (keep < 0) {
                ASSERT_EQ(d.count, 0);
                ASSERT_EQ(d.exponent, leading.exponent);
                continue;
            }
            // Twelve digits are held and the last serves only for rounding, so at most 11 are
            // given.
            if (keep > 11) keep = 11;
            mpz_class divisor;
            mpz_ui_pow_ui(divisor.get_mpz_t(), 10, static_cast<unsigned long>(12 - keep));
            // Adding half the divisor before the division rounds halves up: 125000000000 kept to 2
            // digits is 12.5 and becomes 13.
            const mpz_class rounded = (twelve + divisor / 2) / divisor;
            mpz_class limit;
            mpz_ui_pow_ui(limit.get_mpz_t(), 10, static_cast<unsigned long>(keep));
            // All kept digits were nines, or none were kept and the value rounded up to 1. The
            // result is then a single "1" one decimal place higher.
            if (rounded == limit) {
                ASSERT_EQ(digitsOf(d), "1") << hex(value) << " at " << precision;
                ASSERT_EQ(d.exponent, leading.exponent + 1);
            } else {
                ASSERT_LE(d.count, keep);
                std::string padded = digitsOf(d);
                // The conversion may give fewer digits than were kept, since a carry drops the
                // nines it passes; the missing ones count as zeros.
                padded.resize(static_cast<std::size_t>(keep), '0');
                std::string expected = rounded.get_str();
                // The text of an integer has no leading zeros, so they are put back up to the kept
                // length. A zero prints as one character even when no digit is kept, where
                // subtracting its size would wrap around; it inserts keep zeros instead and is
                // rebuilt on the next line.
                expected.insert(0, static_cast<std::size_t>(keep) - (rounded == 0 ? 0 : expected.size()), '0');
                if (rounded == 0) expected = std::string(static_cast<std::size_t>(keep), '0');
                ASSERT_EQ(padded, expected) << hex(value) << " at " << precision;
                ASSERT_EQ(d.exponent, leading.exponent);
            }
        }
    }
}

}  // namespace
}  // namespace runtime

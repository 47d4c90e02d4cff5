#include "numbers/binary_shortest.h"

#include <cstdint>
#include <vector>

#include "numbers/decimal_text.h"
#include "numbers/exact.h"
#include "numbers/ieee_fields.h"

namespace real48tool::ieee {

namespace {

using runtime::UInt128;

// ---- the shortest decimal of an f32 or f64 in machine words
//
// A value c * 2^q reads back from every decimal in its interval: from
// (c - 1/2) * 2^q to (c + 1/2) * 2^q, both ends included when c is even
// (an exact half goes to the even mantissa), the lower end (c - 1/4) * 2^q
// at the bottom of a binade. Counted in quarters of 2^q, the ends and the
// value are integers. Scaled by 10^-k, where 10^k is the largest power of
// ten at most the interval's width, the interval is 1 to 10 units wide: it
// holds one or two integers, of which the one nearest the value is taken
// (of two as near, the even one), unless it holds one multiple of ten,
// which has a digit fewer. The scaling is a product by 10^-k rounded up to
// 128 bits, its result rounded to odd: the comparisons with the ends then
// come out as exactly as they would with the exact product.

// 10^e for e from tenPowerLow to tenPowerHigh (every scale of an f32 or
// f64) as g = floor(10^e * 2^(127 - floor(log2 10^e))) + 1, so that
// 2^127 < g < 2^128.
struct TenPower {
    std::uint64_t high;
    std::uint64_t low;
};
constexpr int tenPowerLow = -292;
constexpr int tenPowerHigh = 326;

// floor(e * log2(10)), floor(e * log10(2)), floor(e * log10(2) + log10(3/4)):
// right for every e the formats give (and far beyond).
int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }
int floorLog10Pow2(int e) { return (e * 1262611) >> 22; }
int floorLog10ThreeQuartersPow2(int e) { return (e * 1262611 - 524031) >> 22; }

const TenPower* tenPowers() {
    // Made once, exactly, on the first use.
    static const std::vector<TenPower> table = [] {
        std::vector<TenPower> powers;
        for (int e = tenPowerLow; e <= tenPowerHigh; ++e) {
            const int shift = 127 - floorLog2Pow10(e);
            mpz_class numerator = e >= 0 ? power(10, static_cast<unsigned long>(e)) : mpz_class(1);
            mpz_class denominator = e >= 0 ? mpz_class(1) : power(10, static_cast<unsigned long>(-e));
            timesPowerOfTwo(numerator, denominator, shift);
            const mpz_class g = numerator / denominator + 1;
            const UInt128 word = toUInt128(g);
            powers.push_back({static_cast<std::uint64_t>(word >> 64), static_cast<std::uint64_t>(word)});
        }
        return powers;
    }();
    return table.data();
}

// floor(g * x / 2^128), made odd when it is not exact.
std::uint64_t roundToOdd(const TenPower& g, std::uint64_t x) {
    const UInt128 low = UInt128{x} * g.low;
    const UInt128 high = UInt128{x} * g.high + (low >> 64);
    return static_cast<std::uint64_t>(high >> 64) | (static_cast<std::uint64_t>(high) > 1 ? 1 : 0);
}

// The digits and the power of ten of their last one.
struct ShortDigits {
    std::uint64_t digits;
    int exponent;
};

// The steps of the shortest decimal of c * 2^q, numbered.
ShortDigits shortestOfBinary(std::uint64_t c, int q, bool lowerCloser) {
    // 1. Whether the interval's ends read back to the value: only when c is
    //    even; otherwise each end is left out, one quarter in from it.
    const std::uint64_t outside = (c & 1) != 0 ? 1 : 0;
    // 2. The scale 10^k, the largest power of ten at most the interval's
    //    width (2^q, or 3/4 of it at the bottom of a binade), and the shift h
    //    (1 to 4) that puts the quarters where the table's product wants them.
    const int k = lowerCloser ? floorLog10ThreeQuartersPow2(q) : floorLog10Pow2(q);
    const int h = q + floorLog2Pow10(-k) + 1;
    // 3. The value and the two ends scaled by 10^-k, each in quarters of a
    //    unit of that scale and rounded to odd: lowest and highest are the
    //    first and the last quarter inside the interval.
    const TenPower& g = tenPowers()[-k - tenPowerLow];
    const std::uint64_t value = roundToOdd(g, (4 * c) << h);
    const std::uint64_t lowest = roundToOdd(g, (4 * c - (lowerCloser ? 1 : 2)) << h) + outside;
    const std::uint64_t highest = roundToOdd(g, (4 * c + 2) << h) - outside;
    // 4. s, the integer at or below the value. Of the two multiples of ten
    //    around it, one alone inside the interval is the answer, a digit
    //    shorter than the integers of this scale.
    const std::uint64_t s = value >> 2;
    if (s >= 10) {
        const std::uint64_t tens = s / 10;
        const bool belowInside = lowest <= 40 * tens;
        const bool aboveInside = 40 * tens + 40 <= highest;
        if (belowInside != aboveInside) return {tens + (aboveInside ? 1 : 0), k + 1};
    }
    // 5. Otherwise of the two integers around the value, s and s + 1, the
    //    one alone inside the interval.
    const bool belowInside = lowest <= 4 * s;
    const bool aboveInside = 4 * s + 4 <= highest;
    if (belowInside != aboveInside) return {s + (aboveInside ? 1 : 0), k};
    // 6. Both inside: the nearer to the value, of two as near the even one.
    const std::uint64_t middle = 4 * s + 2;
    return {s + (value > middle || (value == middle && (s & 1) != 0) ? 1 : 0), k};
}

}  // namespace

char* layOutBinaryShortest(IeeeFormat format, const unsigned char* bytes, char* out) {
    const Unpacked value = unpack(format, bytes);
    if (value.kind != Kind::finite) return nullptr;
    ShortDigits d = shortestOfBinary(value.mantissa, value.exponent, value.lowerCloser);
    // 7. The zeros at the end of the digits moved into the exponent, and the
    //    decimal laid out.
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    const int count = digitCount(d.digits);
    return layOutDigits(value.negative, count, d.exponent, out,
                        [&d, count](char* at) { writeDigits(at, d.digits, count); });
}

}  // namespace real48tool::ieee

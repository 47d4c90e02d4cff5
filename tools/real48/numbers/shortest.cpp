#include "numbers/shortest.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "bits/bits.h"
#include "runtime/internal/real48_arithmetic.h"

namespace real48tool {

namespace {

using runtime::UInt128;

// A Real48 M * 2^E (2^39 <= M < 2^40, E = exponent byte - 168) is what every
// decimal in [M - 1/2, M + 1/2) * 2^E reads back as: the nearest value wins,
// and an exact half goes away from zero, so the lower end belongs to the
// value and the upper end to its successor. At the bottom of a binade
// (M = 2^39) the predecessor is half as far, and the lower end is
// (M - 1/4) * 2^E. Everything is counted in units of 2^(E - 4), so that
// the ends and twice the value are integers below 2^45.
//
// At the scale 10^t of intervalScale the interval is 1 to 13.4 units wide;
// at 10^(t+1) at most 1.34 and at 10^(t+2) below 0.14. So a decimal of the
// scale 10^(t+2) or coarser that lies in the interval is the only one of its
// scale there, and it is a multiple of 10 at the scale 10^(t+1); without one,
// the decimals of 10^(t+1) in it (if any) are the shortest; without those,
// the interval holds one or more of the scale 10^t. Of the decimals of one
// scale only the two around the value can be in it.

// floor(x * 2^p / 10^t) for x < 2^45, and whether the division is exact;
// the scales of a Real48 keep the quotient below 2^45.
using ScaledWord = Scaled<std::uint64_t>;

[[gnu::always_inline]] inline ScaledWord scaled(std::uint64_t x, int p, int t) {
    if (t <= 0) {
        // x * 5^u * 2^(p + u) with u = -t; p + u is negative at these scales.
        const int u = -t;
        const UInt128 five = fives.power[u];
        const UInt128 low = UInt128{x} * static_cast<std::uint64_t>(five);
        const UInt128 high = UInt128{x} * static_cast<std::uint64_t>(five >> 64) + (low >> 64);  // the product >> 64
        const auto lowWord = static_cast<std::uint64_t>(low);
        const int shift = -(p + u);
        if (shift >= 64) {
            const int s = shift - 64;
            return {static_cast<std::uint64_t>(high >> s), lowWord == 0 && (high & ((UInt128{1} << s) - 1)) == 0};
        }
        const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
        return {static_cast<std::uint64_t>((high << (64 - shift)) | (lowWord >> shift)), (lowWord & mask) == 0};
    }
    // x * 2^(p - t) / 5^t: an estimate through the reciprocal, at most one
    // below the quotient, made exact by the remainder.
    const int shift = fives.bits[t] + 63 - (p - t);
    std::uint64_t quotient = static_cast<std::uint64_t>((UInt128{x} * fives.reciprocal[t]) >> shift);
    // The divisor, 5^t or 5^t * 2^(t - p) for the few small exponents where
    // p < t, stays below 2^62 at every scale of a Real48.
    UInt128 numerator = x;
    auto divisor = static_cast<std::uint64_t>(fives.power[t]);
    if (p >= t) {
        numerator <<= p - t;
    } else {
        divisor <<= t - p;
    }
    UInt128 remainder = numerator - UInt128{quotient} * divisor;
    while (remainder >= divisor) {
        remainder -= divisor;
        ++quotient;
    }
    return {quotient, remainder == 0};
}

// Of the two decimals around the value at one scale (floor and floor + 1 of
// it), the one in [lowest, highest]; of both, the nearer, a tie going down.
std::uint64_t choose(std::uint64_t lowest, std::uint64_t highest, ScaledWord twice) {
    const std::uint64_t below = twice.floor >> 1;
    const bool belowFits = below >= lowest;
    const bool aboveFits = below + 1 <= highest;
    if (belowFits && aboveFits) return (twice.floor & 1) != 0 && !twice.exact ? below + 1 : below;
    return belowFits ? below : below + 1;
}

std::uint64_t smallestAtLeast(ScaledWord end) { return end.floor + (end.exact ? 0 : 1); }
std::uint64_t largestBelow(ScaledWord end) { return end.floor - (end.exact ? 1 : 0); }

}  // namespace

int intervalScale(int binaryExponent) {
    // floor(log10(3/4) + E * log10(2)) with the logarithms to 2^-20; right
    // for every E from -200 to 200 (the sweep test checks -167 to 87).
    return (binaryExponent * 315653 - 131005) >> 20;
}

// The steps, numbered as the comment above the helpers explains them.
std::size_t shortestDecimal(const runtime::Real48& value, char* out) {
    // 1. A zero is "0"; otherwise M and E, and the scale 10^t.
    const runtime::RealParts parts = runtime::splitReal(value);
    if (parts.exponent == 0) {
        out[0] = '0';
        return 1;
    }
    const int binaryExponent = parts.exponent - 168;
    const std::uint64_t m = parts.mantissa;
    const int p = binaryExponent - 4;
    const int t = intervalScale(binaryExponent);
    // 2. The interval's ends and twice the value, in units of 2^(E - 4),
    //    scaled to 10^t: the lower end belongs to the value, the upper end
    //    to its successor.
    const ScaledWord lower = scaled(16 * m - (m == runtime::hiddenBit ? 4 : 8), p, t);
    const ScaledWord upper = scaled(16 * m + 8, p, t);
    const ScaledWord twice = scaled(32 * m, p, t);

    // 3. The decimals of the scale 10^(t+1) in the interval: from lowest to
    //    highest.
    std::uint64_t digits;
    int exponent;
    const std::uint64_t lowest = smallestAtLeast(tenth(lower));
    const std::uint64_t highest = largestBelow(tenth(upper));
    if (lowest <= highest) {
        // 4. Some: a multiple of ten among them (a decimal of 10^(t+2) or
        //    coarser, the only one there) is the shortest; otherwise, of the
        //    two around the value, the one inside or the nearer.
        const std::uint64_t round = highest / 10 * 10;
        digits = round >= lowest ? round : choose(lowest, highest, tenth(twice));
        exponent = t + 1;
    } else {
        // 5. None: of the two decimals of 10^t around the value, the one
        //    inside or the nearer.
        digits = choose(smallestAtLeast(lower), largestBelow(upper), twice);
        exponent = t;
    }
    // 6. The zeros at the end of the digits moved into the exponent, and the
    //    decimal laid out.
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    const int count = digitCount(digits);

    return static_cast<std::size_t>(
        layOutDigits(parts.sign, count, exponent, out, [digits, count](char* at) { writeDigits(at, digits, count); }) -
        out);
}

std::string shortestDecimal(const runtime::Real48& value) {
    char text[shortestDecimalRoom];
    return std::string(text, shortestDecimal(value, text));
}

}  // namespace real48tool

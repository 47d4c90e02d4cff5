#include "numbers/wide_scaling.h"

#include <cstdint>
#include <iterator>

namespace real48tool {

namespace {

using runtime::UInt128;

struct UInt256 {
    UInt128 high;
    UInt128 low;
};

UInt256 multiply(UInt128 a, UInt128 b) {
    constexpr UInt128 mask = UINT64_MAX;
    const UInt128 p00 = (a & mask) * (b & mask);
    const UInt128 p01 = (a & mask) * (b >> 64);
    const UInt128 p10 = (a >> 64) * (b & mask);
    const UInt128 p11 = (a >> 64) * (b >> 64);
    const UInt128 middle = (p00 >> 64) + (p01 & mask) + (p10 & mask);
    return {p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), (middle << 64) | (p00 & mask)};
}

// floor(n / 2^s) (known to be below 2^128) for s from 1 to 255.
ScaledWide shiftDown(UInt256 n, int s) {
    if (s < 128) return {(n.low >> s) | (n.high << (128 - s)), (n.low << (128 - s)) == 0};
    if (s == 128) return {n.high, n.low == 0};
    return {n.high >> (s - 128), n.low == 0 && (n.high << (256 - s)) == 0};
}

// floor(n / d) (known to be below 2^128), limb by limb.
ScaledWide divide(UInt256 n, std::uint64_t d) {
    const std::uint64_t limbs[4] = {static_cast<std::uint64_t>(n.high >> 64), static_cast<std::uint64_t>(n.high),
                                    static_cast<std::uint64_t>(n.low >> 64), static_cast<std::uint64_t>(n.low)};
    UInt128 quotient = 0;
    UInt128 remainder = 0;
    for (const std::uint64_t limb : limbs) {
        const UInt128 current = (remainder << 64) | limb;
        quotient = (quotient << 64) | (current / d);
        remainder = current % d;
    }
    return {quotient, remainder == 0};
}

// 5^(56a) as floor(5^(56a) / 2^b), 128 bits, and b.
struct CoarseFive {
    std::uint64_t high;
    std::uint64_t low;
    int twos;
};

constexpr long coarseStep = 56;  // 5^55 is the largest power in 128 bits: fives.power
constexpr long leastCoarse = -90;
constexpr CoarseFive coarseFives[] = {
#include "numbers/five_powers.inc"
};
static_assert(largestFivePower == coarseStep - 1);
static_assert(leastBoundedPower == leastCoarse * coarseStep);
static_assert(largestBoundedPower == (leastCoarse + static_cast<long>(std::size(coarseFives))) * coarseStep - 1);

}  // namespace

DecimalBounds decimalBounds(UInt128 digits, long exponent, bool truncated) {
    // 10^q = 5^q * 2^q, and 5^q = 5^(56a) * 5^r with r from 0 to 55: the
    // coarse power floored to 128 bits, times the fine one exact in 128,
    // floored to its high 128 bits again, is P with P <= 5^q / 2^p < P + 2
    // (one from each floor). For a = 0 it is 5^r exactly.
    const long coarse = (exponent - leastBoundedPower) / coarseStep;
    const auto fine = static_cast<int>(exponent - leastBoundedPower - coarse * coarseStep);
    const CoarseFive& five = coarseFives[coarse];
    const int fineZeros = 128 - fives.bits[fine];
    const UInt128 fineFive = fives.power[fine] << fineZeros;
    UInt128 power;
    long twos;
    const bool exactPower = coarse + leastCoarse == 0;
    if (exactPower) {
        power = fineFive;
        twos = -fineZeros;
    } else {
        power = multiply((UInt128{five.high} << 64) | five.low, fineFive).high;
        twos = five.twos - fineZeros + 128;
    }
    // The digits with their top bit at 2^127 times P, both at least 2^127
    // and 2^126: high has 125 bits or more. Each floor adds at most one to
    // the spread: that of the product, the two of P times digits below
    // 2^128, and the digits left out, at most 2^zeros of the shifted digits
    // times P below 2^128.
    const int zeros = 128 - bitLength(digits);
    const UInt256 product = multiply(digits << zeros, power);
    const bool exact = exactPower && !truncated;
    const unsigned spread = 1 + (exactPower ? 0 : 2) + (truncated ? (1u << zeros) + 1 : 0);
    return {product.high, product.low, 128 + twos + exponent - zeros, spread, exact};
}

bool shiftedBounds(const DecimalBounds& bounds, int shift, bool withHalf, UInt128& floor, int& restAgainstHalf) {
    if (shift < 1) return false;
    // T below high + spread, an integer: floor(T) at most the last.
    const UInt128 last = bounds.high + (bounds.spread - 1);
    const bool wraps = last < bounds.high;
    if (shift > 128) {
        // T below 2^128 + spread: below half of 2^shift, unless that is
        // 2^128 itself and T may reach it.
        if (withHalf && shift == 129 && wraps && !bounds.exact) return false;
        floor = 0;
        restAgainstHalf = -1;
        return true;
    }
    const UInt128 rest = shift == 128 ? bounds.high : bounds.high & ((UInt128{1} << shift) - 1);
    const UInt128 half = UInt128{1} << (shift - 1);
    floor = shift == 128 ? 0 : bounds.high >> shift;
    if (bounds.exact) {
        // T = high + low / 2^128, low below 1 of high's last bit.
        restAgainstHalf = rest > half || (rest == half && bounds.low != 0) ? 1 : rest == half ? 0 : -1;
        return true;
    }
    if (wraps) return false;
    const int step = withHalf ? shift - 1 : shift;
    if (step < 128 && (bounds.high >> step) != (last >> step)) return false;
    if (withHalf) {
        // At half exactly high may be T itself, or just below it.
        if (rest == half) return false;
        restAgainstHalf = rest > half ? 1 : -1;
    }
    return true;
}

bool scaleFast(UInt128 x, long a, long b, ScaledWide& out) {
    const long twos = a - b;
    if (b <= 0) {
        if (-b > largestFivePower) return false;
        const UInt128 five = fives.power[-b];
        if (twos >= 0) {
            if (twos > 80) return false;
            out = {(x * five) << twos, true};
            return true;
        }
        if (twos <= -256) return false;
        out = shiftDown(multiply(x, five), static_cast<int>(-twos));
        return true;
    }
    if (b > largestSmallFivePower) return false;
    const auto five = static_cast<std::uint64_t>(fives.power[b]);
    if (twos >= 0) {
        if (twos > 180) return false;
        const UInt256 shifted = twos >= 128 ? UInt256{x << (twos - 128), 0}
                                : twos == 0 ? UInt256{0, x}
                                            : UInt256{x >> (128 - twos), x << twos};
        out = divide(shifted, five);
        return true;
    }
    if (twos <= -128) return false;
    const ScaledWide quotient = divide({0, x}, five);
    const int s = static_cast<int>(-twos);
    out = {quotient.floor >> s, quotient.exact && (quotient.floor & ((UInt128{1} << s) - 1)) == 0};
    return true;
}

}  // namespace real48tool

#include "numbers/wide_scaling.h"

#include <cstdint>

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

}  // namespace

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

#include "numbers/ieee_shortest.h"

#include <cmath>
#include <cstdint>

#include "numbers/decimal_text.h"
#include "numbers/exact.h"
#include "numbers/wide_scaling.h"

namespace real48tool::ieee {

namespace {

using runtime::UInt128;

struct ShortDecimal {
    UInt128 digits;
    long exponent;
};

// The shortest decimal that reads back to a finite non-zero value, by exact
// arithmetic. In units of 2^(e - 2) the decimals that read back lie in
// [4m - 2, 4m + 2] (4m - 1 at the bottom of a binade), the ends included
// when m is even (an exact half goes to the even mantissa). A decimal at
// the scale 10^j is an integer count of 10^j in that interval; the coarsest
// scale that has one gives the fewest digits, and of its (at most two)
// integers the one nearest to the value.
// Where fast, the scaling is done in 128-bit arithmetic, otherwise (and
// always when fast is false) with big numbers. Its steps are numbered.
ShortDecimal shortestDecimal(const Unpacked& value, bool fast) {
    // 1. The interval's ends and twice the value, in units of 2^(e - 2), and
    //    whether the ends read back to the value (when m is even).
    const std::uint64_t m = value.mantissa;
    const long a = value.exponent - 2;
    const UInt128 four = UInt128{m} * 4;
    const UInt128 ends[3] = {four - (value.lowerCloser ? 1 : 2), four + 2, four * 2};
    const bool inclusive = m % 2 == 0;
    // 2. A scale at which the interval is some 100 to 1000 units wide (the
    //    estimate by logarithms may be one off): 10^base is far finer than
    //    the coarsest scale, and the value stays below 2^80 units.
    const double width = value.lowerCloser ? 3.0 : 4.0;
    long base = static_cast<long>(std::floor(std::log10(width) + static_cast<double>(a) * 0.30102999566398120)) - 2;
    // 3. The ends and twice the value at that scale, floors and whether they
    //    are exact: in 128-bit words where fast and they reach, otherwise
    //    with big numbers.
    ScaledWide s[3];
    if (!(fast && scaleFast(ends[0], a, base, s[0]) && scaleFast(ends[1], a, base, s[1]) &&
          scaleFast(ends[2], a, base, s[2]))) {
        const mpz_class big[3] = {toMpz(ends[0]), toMpz(ends[1]), toMpz(ends[2])};
        scale(big, s, 3, a, base);
    }
    // 4. Ten times coarser while the interval still holds an integer of the
    //    coarser scale: the last such scale is the coarsest, of fewest digits.
    const auto lowest = [inclusive](ScaledWide end) { return end.floor + (inclusive && end.exact ? 0 : 1); };
    const auto highest = [inclusive](ScaledWide end) { return end.floor - (!inclusive && end.exact ? 1 : 0); };
    for (;;) {
        const ScaledWide lower = tenth(s[0]);
        const ScaledWide upper = tenth(s[1]);
        if (lowest(lower) > highest(upper)) break;
        s[0] = lower;
        s[1] = upper;
        s[2] = tenth(s[2]);
        ++base;
    }
    // 5. The integer nearest the value at that scale, a half going to the
    //    even one, held inside the interval. s[2] is twice the value: its
    //    floor is odd from a half on.
    const UInt128 below = s[2].floor / 2;
    const bool half = (s[2].floor & 1) != 0;
    UInt128 digits = below + (half && (!s[2].exact || (below & 1) != 0) ? 1 : 0);
    if (digits < lowest(s[0])) digits = lowest(s[0]);
    if (digits > highest(s[1])) digits = highest(s[1]);
    // 6. The zeros at the end of the digits moved into the exponent.
    for (TenthOf128 t = divideByTen(digits); t.remainder == 0; t = divideByTen(digits)) {
        digits = t.quotient;
        ++base;
    }
    return {digits, base};
}

void appendShortDecimal(bool negative, ShortDecimal decimal, std::string& out) {
    char text[48];
    char* end = text + sizeof text;
    char* first = end;
    // At most 21 digits: the last 19 from the remainder by 10^19, in 64 bits.
    constexpr std::uint64_t tenToThe19 = 10000000000000000000U;
    const auto high = static_cast<std::uint64_t>(decimal.digits / tenToThe19);
    auto low = static_cast<std::uint64_t>(decimal.digits % tenToThe19);
    for (int i = 0; i < 19 && (low != 0 || high != 0); ++i, low /= 10) *--first = static_cast<char>('0' + low % 10);
    for (std::uint64_t d = high; d != 0; d /= 10) *--first = static_cast<char>('0' + d % 10);
    char laidOut[decimalRoom];
    out.append(laidOut, layOutDecimal(negative, std::string_view(first, static_cast<std::size_t>(end - first)),
                                      decimal.exponent, laidOut));
}

}  // namespace

void appendShortestDecimal(const Unpacked& value, bool fast, std::string& out) {
    appendShortDecimal(value.negative, shortestDecimal(value, fast), out);
}

}  // namespace real48tool::ieee

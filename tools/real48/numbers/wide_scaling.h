// Scaling by powers of two and ten in 128-bit words, without big numbers:
// the fast way of the shortest decimal of the IEEE formats (ieee_shortest),
// for the usual range of exponents, and of the decimal reading of every
// format (convert, ieee_nearest), for every exponent each of them reaches.
#pragma once

#include <cstdint>

#include "bits/bits.h"

namespace real48tool {

using ScaledWide = Scaled<runtime::UInt128>;

// floor(x * 2^a / 10^b) for x below 2^68 whose result is below 2^80,
// without big numbers where the powers of five are small enough; false
// where they are not.
bool scaleFast(runtime::UInt128 x, long a, long b, ScaledWide& out);

// The value digits * 10^exponent of a decimal (digits not 0; truncated: the
// decimal has more digits, not all 0, after these, so that its value lies
// below (digits + 1) * 10^exponent), as T * 2^binaryExponent: T lies in
// [high, high + spread), and is exactly high + low / 2^128 when exact.
// high has 125 bits or more.
struct DecimalBounds {
    runtime::UInt128 high;
    runtime::UInt128 low;
    long binaryExponent;
    unsigned spread;
    bool exact;
};

// Powers of ten for which decimalBounds works: from 10^-5040 to 10^4983,
// every decimal of every format reaches (a 38-digit one whose first digit
// stands for 10^-4960 has exponent -4997).
inline constexpr long leastBoundedPower = -5040;
inline constexpr long largestBoundedPower = 4983;

// digits at most 10^38 - 1, and at least 10^37 when truncated (all 38
// digits that the words hold taken); exponent in the range above.
DecimalBounds decimalBounds(runtime::UInt128 digits, long exponent, bool truncated);

// floor(T / 2^shift) of bounds' T, and whether what it leaves out is below
// half of 2^shift (-1), half (0) or above it (1), for a shift of 1 or more.
// Without the half (withHalf false), restAgainstHalf is left alone. False
// where the bounds take in more than one answer: T is then too close to a
// multiple of 2^shift, or of 2^(shift - 1) with the half, for the words to
// tell, and only the exact value can.
bool shiftedBounds(const DecimalBounds& bounds, int shift, bool withHalf, runtime::UInt128& floor,
                   int& restAgainstHalf);

}  // namespace real48tool

// Scaling by powers of two and ten in 128-bit words, without big numbers:
// the fast way of the shortest decimal of the IEEE formats (ieee_shortest),
// for the usual range of exponents.
#pragma once

#include "bits/bits.h"

namespace real48tool {

using ScaledWide = Scaled<runtime::UInt128>;

// floor(x * 2^a / 10^b) for x below 2^68 whose result is below 2^80,
// without big numbers where the powers of five are small enough; false
// where they are not.
bool scaleFast(runtime::UInt128 x, long a, long b, ScaledWide& out);

}  // namespace real48tool

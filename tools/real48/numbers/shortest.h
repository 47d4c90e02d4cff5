// The shortest decimal that reads back to a Real48's own bytes, with exact
// integer arithmetic of at most 192 bits and no big numbers.
#pragma once

#include <cstddef>
#include <string>

#include "numbers/decimal_text.h"
#include "runtime/real48.h"

namespace real48tool {

// Room for the text shortestDecimal gives (at most "-1.2345678901234e-39"):
// it is laid out by layOutDecimal.
inline constexpr std::size_t shortestDecimalRoom = decimalRoom;

// Writes the text into out (at least shortestDecimalRoom characters) and
// returns its length. The decimal is the one of fewest significant digits
// whose nearest Real48 (an exact half going away from zero) is the value; of
// two such, the nearer to the value, and of two as near, the smaller.
// Written positionally when its first digit has a power of ten from -5 to 14,
// otherwise as d.ddde+XX.
std::size_t shortestDecimal(const runtime::Real48& value, char* out);
std::string shortestDecimal(const runtime::Real48& value);

// The power of ten t with 10^t <= 3 * 2^(binaryExponent - 2) < 10^(t + 1):
// the scale at which the interval of decimals that read back to a value of
// that binary exponent is between 1 and 13.4 units wide. Exposed for the test
// that checks it on every exponent.
int intervalScale(int binaryExponent);

}  // namespace real48tool

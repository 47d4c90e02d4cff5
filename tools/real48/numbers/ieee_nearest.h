// Reading a text as the nearest value of an IEEE format: the special texts
// (nan, inf, the raw bytes) and decimals, exactly with big numbers; for f32
// and f64 through the C++ library, for f80 in 128-bit words, wherever these
// can decide.
#pragma once

#include <string_view>

#include "numbers/ieee.h"

namespace real48tool::ieee {

// parseNearest's reading (ieee.h), written at out; false, out untouched,
// on any other text. By the faster ways where fast, otherwise by exact
// rational arithmetic alone (parseNearestExact).
bool readNearest(IeeeFormat format, std::string_view text, bool fast, unsigned char* out);

// A decimal's nearest value by the faster ways alone: false, out untouched,
// for any other text, and for a decimal so close to a half between two
// values that they cannot decide, which the big numbers then read. The
// tests count those.
bool readNearestInWords(IeeeFormat format, std::string_view text, unsigned char* out);

}  // namespace real48tool::ieee

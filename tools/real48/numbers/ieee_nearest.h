// Reading a text as the nearest value of an IEEE format: the special texts
// (nan, inf, the raw bytes) and decimals, exactly with big numbers; for f32
// and f64 through the C++ library where the text allows, for f80 in 128-bit
// words where they reach.
#pragma once

#include <string_view>

#include "numbers/ieee.h"

namespace real48tool::ieee {

// parseNearest's reading (ieee.h), written at out; false, out untouched,
// on any other text. By the faster ways where fast, otherwise by exact
// rational arithmetic alone (parseNearestExact).
bool readNearest(IeeeFormat format, std::string_view text, bool fast, unsigned char* out);

}  // namespace real48tool::ieee

// Reading a decimal as the nearest value of an IEEE format: exactly with
// big numbers; for f32 and f64 through the C++ library where the text
// allows, for f80 in 128-bit words where they reach.
#pragma once

#include <string_view>

#include "numbers/ieee.h"

namespace real48tool::ieee {

// A decimal (scanDecimal's grammar) as the nearest value, an exact half
// going to the even mantissa, written at out; false, out untouched, when
// the text is not one. By the faster ways where fast, otherwise by exact
// rational arithmetic alone.
bool readNearestDecimal(IeeeFormat format, std::string_view text, bool fast, unsigned char* out);

}  // namespace real48tool::ieee

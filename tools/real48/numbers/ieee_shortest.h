// The shortest decimal of a finite value of any of the IEEE formats, by
// scaling the interval of decimals that read back to it: exactly with big
// numbers, or in 128-bit words where they reach (the way f80 is written).
#pragma once

#include <string>

#include "numbers/ieee_fields.h"

namespace real48tool::ieee {

// Appends the shortest decimal of a finite value other than zero, as
// appendShortest writes it; its scaling in 128-bit words where fast and
// they reach, otherwise (and always when fast is false) with big numbers.
void appendShortestDecimal(const Unpacked& value, bool fast, std::string& out);

}  // namespace real48tool::ieee

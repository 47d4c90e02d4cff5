// The shortest decimal of an f32 or f64 in machine words: the way every
// f32 and f64 is written.
#pragma once

#include "numbers/ieee.h"

namespace real48tool::ieee {

// The shortest decimal of an f32 or f64 (appendShortest's text) laid out at
// out (room for decimalRoom characters), returning its end; nullptr for
// zeros, infinities and NaNs, which have their fixed texts.
char* layOutBinaryShortest(IeeeFormat format, const unsigned char* bytes, char* out);

}  // namespace real48tool::ieee

// The field rule that every writer follows: blanks on the left up to the
// width, then the whole text.
#pragma once

#include <cstdint>

#include "runtime/text_channel.h"

namespace runtime {

// text of 1 or more characters
void writeField(TextChannel& channel, const char* text, std::uint16_t length, std::int16_t width);

}  // namespace runtime

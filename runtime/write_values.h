// Writers of values into an output channel as fields: blanks on the left up
// to the width, then the whole text, which is never cut.
#pragma once

#include <cstdint>

#include "real48.h"
#include "text_channel.h"
#include "types.h"

namespace runtime {

void writeString(TextChannel& channel, const char* characters, std::uint8_t length, std::int16_t width);
template <std::size_t Capacity>
void writeString(TextChannel& channel, const ShortString<Capacity>& value, std::int16_t width) {
    writeString(channel, value.characters, heldLength(value), width);
}
void writeBoolean(TextChannel& channel, Boolean value, std::int16_t width);
void writeInteger(TextChannel& channel, std::int32_t value, std::int16_t width);
// decimals: 0 or more for the fixed form, negative for the scientific form.
void writeReal(TextChannel& channel, Real48 value, std::int16_t width, std::int16_t decimals);

}  // namespace runtime

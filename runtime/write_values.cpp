/*
 * Turns strings, truth values and integers into text and passes each, with its width, to
 * writeField.
 */
#include "write_values.h"

#include "internal/digit_characters.h"
#include "internal/write_field.h"

namespace runtime {

namespace {

constexpr ShortString<4> trueText = shortString("TRUE");
constexpr ShortString<5> falseText = shortString("FALSE");

}  // namespace

void writeString(TextChannel& channel, const char* characters, std::uint8_t length, std::int16_t width) {
    writeField(channel, characters, length, width);
}

void writeBoolean(TextChannel& channel, Boolean value, std::int16_t width) {
    // Any nonzero value prints as TRUE, not only 1.
    if (value != 0) {
        writeString(channel, trueText, width);
    } else {
        writeString(channel, falseText, width);
    }
}

void writeInteger(TextChannel& channel, std::int32_t value, std::int16_t width) {
    char work[32];
    std::uint16_t start = sizeof work;
    // Negating as unsigned avoids signed overflow: -2147483648 gives 2147483648, which an int32_t
    // cannot hold.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Digits come lowest first, so they fill work from its end; testing after the body makes 0
    // print one digit.
    do {
        work[--start] = digitCharacter(magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) work[--start] = '-';
    writeField(channel, work + start, static_cast<std::uint16_t>(sizeof work - start), width);
}

}  // namespace runtime

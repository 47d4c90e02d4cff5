#include "write_values.h"

#include <cstring>

#include "internal/channel_room.h"
#include "internal/real48_arithmetic.h"
#include "internal/write_field.h"

namespace runtime {

namespace {

// text has room for 16 characters past what it keeps: the digits go in as
// words, read as they were written (one word, then single characters), and
// what follows them is written over what they put beyond.
int layOutScientific(char* text, bool negative, int significant, const DecimalDigits& digits) {
    std::uint64_t first;
    std::memcpy(&first, digits.digits, sizeof first);
    text[0] = negative ? '-' : ' ';
    text[1] = static_cast<char>(first);
    text[2] = '.';
    const std::uint64_t next = first >> 8;
    std::memcpy(text + 3, &next, sizeof next);
    text[10] = digits.digits[8];
    text[11] = digits.digits[9];
    text[12] = digits.digits[10];
    int length = significant + 2;
    text[length++] = 'E';
    text[length++] = digits.exponent < 0 ? '-' : '+';
    const int exponent = digits.exponent < 0 ? -digits.exponent : digits.exponent;
    text[length++] = static_cast<char>('0' + exponent / 10);
    text[length++] = static_cast<char>('0' + exponent % 10);
    return length;
}

// The two digits of a number below 100, the first in the lower byte.
constexpr std::uint64_t twoDigits(int value) {
    const int tens = (value * 103) >> 10;
    return static_cast<std::uint64_t>(0x3030 | tens | (value - 10 * tens) << 8);
}

// The text of eleven significant digits, " d.ddddddddddE+xx", in two words
// and a last character, built in registers.
struct ElevenDigitText {
    std::uint64_t first;
    std::uint64_t second;
    char last;
};

ElevenDigitText elevenDigitText(bool negative, const DigitWord& digits) {
    const std::uint64_t lead = digits.digits / 10'000'000'000u;
    const std::uint64_t rest = digits.digits - lead * 10'000'000'000u;
    const std::uint64_t eight = eightDigits(rest / 100);
    const int exponent = digits.exponent < 0 ? -digits.exponent : digits.exponent;
    const std::uint64_t exponentText = twoDigits(exponent);
    return {
        static_cast<std::uint64_t>(negative ? '-' : ' ') | (0x30 + lead) << 8 | std::uint64_t{'.'} << 16 | eight << 24,
        eight >> 40 | twoDigits(static_cast<int>(rest % 100)) << 24 | std::uint64_t{'E'} << 40 |
            static_cast<std::uint64_t>(digits.exponent < 0 ? '-' : '+') << 48 | exponentText << 56,
        static_cast<char>(exponentText >> 8),
    };
}

// The field of eleven significant digits, laid out straight into the
// channel's buffer when it leaves room there.
void writeElevenDigits(TextChannel& channel, Real48 value, std::int16_t width) {
    constexpr std::uint16_t length = 17;
    const ElevenDigitText text = elevenDigitText((value.bytes[5] & 0x80) != 0, elevenDigits(value));
    const std::uint16_t blanks = width > length ? static_cast<std::uint16_t>(width - length) : 0;
    if (char* room = bufferRoom(channel, static_cast<std::uint16_t>(blanks + length))) {
        std::memset(room, ' ', blanks);
        std::memcpy(room + blanks, &text.first, 8);
        std::memcpy(room + blanks + 8, &text.second, 8);
        room[blanks + 16] = text.last;
        advanceBuffer(channel, static_cast<std::uint16_t>(blanks + length));
        return;
    }
    char characters[length];
    std::memcpy(characters, &text.first, 8);
    std::memcpy(characters + 8, &text.second, 8);
    characters[16] = text.last;
    writeField(channel, characters, length, width);
}

int layOutFixed(char* text, bool negative, int decimals, const DecimalDigits& digits) {
    int next = 0;  // the next digit of D to use; past its end every digit is "0"
    auto digit = [&] { return next < static_cast<int>(sizeof digits.digits) ? digits.digits[next++] : '0'; };
    int length = 0;
    if (negative) text[length++] = '-';
    if (digits.exponent < 0) {
        text[length++] = '0';
    } else {
        for (int i = 0; i <= digits.exponent; ++i) text[length++] = digit();
    }
    if (decimals > 0) {
        text[length++] = '.';
        int zeros = digits.exponent < -1 ? -digits.exponent - 1 : 0;
        if (zeros > decimals) zeros = decimals;
        for (int i = 0; i < zeros; ++i) text[length++] = '0';
        for (int i = zeros; i < decimals; ++i) text[length++] = digit();
    }
    return length;
}

}  // namespace

void writeReal(TextChannel& channel, Real48 value, std::int16_t width, std::int16_t decimals) {
    constexpr int maximumDigits = 11;
    int precision;
    if (decimals >= 0) {
        precision = decimals;
    } else {
        const int significant = width - 6 < 2 ? 2 : width - 6;
        precision = -significant;
    }
    if (precision > maximumDigits) precision = maximumDigits;
    if (precision < -maximumDigits) precision = -maximumDigits;
    if (precision == -maximumDigits) {
        writeElevenDigits(channel, value, width);
        return;
    }

    DecimalDigits digits;
    realToDigits(value, static_cast<std::int16_t>(precision), digits);
    const bool negative = splitReal(value).sign;
    char text[64];
    const int length = precision < 0 ? layOutScientific(text, negative, -precision, digits)
                                     : layOutFixed(text, negative, precision, digits);
    writeField(channel, text, static_cast<std::uint16_t>(length), width);
}

}  // namespace runtime

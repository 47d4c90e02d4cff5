#include <array>
#include <cstring>

#include "internal/digit_characters.h"
#include "internal/frame.h"
#include "internal/real48_arithmetic.h"
#include "internal/text_channel.h"
#include "internal/write_field.h"
#include "write_values.h"

namespace runtime {

namespace {

// "E", the sign and the two digits of every decimal exponent from -39 to
// 39, from the lowest byte up.
constexpr auto exponentTexts = [] {
    std::array<std::uint32_t, 79> texts{};
    for (int e = -39; e <= 39; ++e) {
        texts[static_cast<std::size_t>(e + 39)] = static_cast<std::uint32_t>(
            'E' | (e < 0 ? '-' : '+') << 8 | digitPairs[static_cast<std::size_t>(e < 0 ? -e : e)] << 16);
    }
    return texts;
}();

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
    const int length = significant + 2;
    std::memcpy(text + length, &exponentTexts[static_cast<std::size_t>(digits.exponent + 39)], 4);
    return length + 4;
}

// The text of eleven significant digits, " d.ddddddddddE+xx", in two words
// and a last character, built in registers.
struct ElevenDigitText {
    std::uint64_t first;
    std::uint64_t second;
    char last;

    static constexpr std::uint16_t length = 17;
    void layOut(char* target) const {
        std::memcpy(target, &first, 8);
        std::memcpy(target + 8, &second, 8);
        target[16] = last;
    }
};

// Bytes k to k + 7 of a text of up to 24 characters in three words, k from
// 0 to 24; those past its end are zero.
std::uint64_t textWindow(const std::uint64_t (&words)[5], unsigned k) {
    const unsigned word = k / 8;
    const unsigned bits = k % 8 * 8;
    // The next word's share, shifted in two steps: a shift by 64 is none.
    return words[word] >> bits | (words[word + 1] << 1) << (63 - bits);
}

// Whether a field that crosses the end of the buffer is laid out in place:
// not in a build for size (-Os), where the code it takes would carry the
// largest program past its size, and the put takes the text.
constexpr bool crossingsLaidOut = !builtForSize;

// The text when it does not go into the buffer at once, in its words: a
// text handed by reference would be stored for the call and loaded back on
// the path that needs no call. It goes as a put of its characters would
// go, the first round of the put laid out here when the channel takes
// output and the text fills the buffer: the part that ends the buffer, the
// transfer of the full buffer, and a rest that starts the next one, each
// from the words, with no copy of a length of its own. The put itself
// takes the text, or its rest, in every other case.
[[gnu::noinline]] void putWords(TextChannel& channel, std::uint64_t first, std::uint64_t second, char last) {
    constexpr unsigned length = ElevenDigitText::length;
    const std::uint64_t words[5] = {first, second, static_cast<unsigned char>(last), 0, 0};
    const char* const characters = reinterpret_cast<const char*>(words);
    BreakHold hold;
    const unsigned position = channel.bufferPosition;
    const unsigned room = channelBufferSize - position;
    if (!crossingsLaidOut || ioResult != 0 || channel.mode != ChannelMode::output || !bufferIsSound(channel) ||
        room > length) {
        putCharacters(channel, characters, length);
        return;
    }
    // The first `room` characters, to the end of the buffer: one at a time
    // for the first eight, in falling order, each at most at the last
    // place, so that the last written there is the right one; then, for a
    // longer part, the eight that end the buffer, and for the whole text,
    // which fills the buffer exactly, the eight after the first eight too.
    char* const buffer = channel.buffer;
    for (unsigned i = 8; i-- > 0;) {
        buffer[position + i < channelBufferSize - 1 ? position + i : channelBufferSize - 1] = characters[i];
    }
    if (room > 8) {
        const std::uint64_t end = textWindow(words, room - 8);
        std::memcpy(buffer + channelBufferSize - 8, &end, 8);
    }
    if (room == length) std::memcpy(buffer + position + 8, &second, 8);
    channel.bufferPosition = channelBufferSize;
    invoke(channel.transferOperation, channel);
    const unsigned rest = length - room;
    // The rest, when the buffer is as a transfer leaves it and the rest
    // does not fill it again: in two words, the characters past the rest
    // lying beyond the buffer's position.
    if (rest > 0 && bufferIsSound(channel) && channel.bufferPosition < channelBufferSize - 16) {
        const std::uint64_t next[2] = {textWindow(words, room), textWindow(words, room + 8)};
        std::memcpy(buffer + channel.bufferPosition, next, sizeof next);
        channel.bufferPosition = static_cast<std::uint16_t>(channel.bufferPosition + rest);
        return;
    }
    putRest(channel, characters + room, static_cast<std::uint16_t>(rest));
}

void putText(TextChannel& channel, const ElevenDigitText& text) {
    putWords(channel, text.first, text.second, text.last);
}

ElevenDigitText elevenDigitText(bool negative, const ElevenDigitParts& parts) {
    const ElevenDigits d =
        elevenDigitCharacters(static_cast<std::uint32_t>(parts.high), static_cast<std::uint32_t>(parts.low));
    const std::uint64_t exponent = exponentTexts[static_cast<std::size_t>(parts.estimate + 39)];
    return {
        static_cast<std::uint64_t>(negative ? '-' : ' ') | d.lead << 8 | std::uint64_t{'.'} << 16 | d.pairs[0] << 24 |
            d.pairs[1] << 40 | (d.pairs[2] & 0xFF) << 56,
        d.pairs[2] >> 8 | d.pairs[3] << 8 | d.pairs[4] << 24 | (exponent & 0xFF'FFFF) << 40,
        static_cast<char>(exponent >> 24),
    };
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

// Every form but that of eleven significant digits; apart from that one,
// whose path then carries none of its frame.
[[gnu::noinline]] void writeLaidOut(TextChannel& channel, std::uint64_t word, std::int16_t width, int precision) {
    const Real48 value = realOfWord(word);
    DecimalDigits digits;
    realToDigits(value, static_cast<std::int16_t>(precision), digits);
    const bool negative = splitReal(value).sign;
    char text[64];
    const int length = precision < 0 ? layOutScientific(text, negative, -precision, digits)
                                     : layOutFixed(text, negative, precision, digits);
    writeField(channel, text, static_cast<std::uint16_t>(length), width);
}

// The form of the programs, apart from the others so that its path keeps
// all in registers.
[[gnu::noinline]] void writeElevenDigits(TextChannel& channel, std::uint64_t word, std::int16_t width) {
    writeField(channel, elevenDigitText((word >> 47) != 0, settled(elevenDigitParts(scaledValue(word)))), width);
}

}  // namespace

void writeReal(TextChannel& channel, Real48 value, std::int16_t width, std::int16_t decimals) {
    constexpr int maximumDigits = 11;
    const std::uint64_t word = wordOf(value);
    // The form of the programs: no decimals and a width of 17 or more give
    // eleven significant digits.
    if (decimals < 0 && width >= maximumDigits + 6) return writeElevenDigits(channel, word, width);
    int precision;
    if (decimals >= 0) {
        precision = decimals > maximumDigits ? maximumDigits : decimals;
    } else {
        precision = width - 6 < 2 ? -2 : 6 - width;
    }
    writeLaidOut(channel, word, width, precision);
}

}  // namespace runtime

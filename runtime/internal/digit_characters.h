// The characters of decimal digits: one at a time, and made in machine words
// for the writer of reals (its field of eleven significant digits, and D of
// realToDigits, which the writer lays out in its other forms). Not installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace runtime {

// Whether this is a build for size (-Os): the writer of reals and the
// conversion to digits then leave out the code that only saves time.
inline constexpr bool builtForSize =
#ifdef __OPTIMIZE_SIZE__
    true;
#else
    false;
#endif

// The character of a decimal digit (0 to 9).
constexpr char digitCharacter(unsigned digit) { return static_cast<char>('0' + digit); }

// The two digit characters of every number below 100, the first in the
// lower byte.
inline constexpr auto digitPairs = [] {
    std::array<std::uint16_t, 100> pairs{};
    for (unsigned i = 0; i < pairs.size(); ++i)
        pairs[i] = static_cast<std::uint16_t>(digitCharacter(i / 10) | digitCharacter(i % 10) << 8);
    return pairs;
}();

// The digits of a number below 10^11, with its leading zeros: the first
// as a character, the other ten as five pairs of characters, each pair from
// a quotient by a power of 100.
struct ElevenDigits {
    std::uint64_t lead;
    std::uint64_t pairs[5];
};

// high below 10^5, low below 10^6: the first five digits and the last six,
// so that the quotients by 100 and 10^4 are products of 32-bit numbers.
constexpr ElevenDigits elevenDigitCharacters(std::uint32_t high, std::uint32_t low) {
    const std::uint32_t lead = high / 10'000;
    const std::uint32_t high2 = high / 100;
    const std::uint32_t low2 = low / 100;
    const std::uint32_t low4 = low / 10'000;
    return {0x30 + std::uint64_t{lead},
            {digitPairs[high2 - 100 * lead], digitPairs[high - 100 * high2], digitPairs[low4],
             digitPairs[low2 - 100 * low4], digitPairs[low - 100 * low2]}};
}

constexpr ElevenDigits elevenDigitCharacters(std::uint64_t value) {
    const auto high = static_cast<std::uint32_t>(value / 1'000'000);
    return elevenDigitCharacters(high, static_cast<std::uint32_t>(value - std::uint64_t{high} * 1'000'000));
}

// The same eleven characters in order from the lowest byte of first: eight
// there and three in the low bytes of last.
struct ElevenCharacters {
    std::uint64_t first;
    std::uint32_t last;
};

constexpr ElevenCharacters elevenCharacters(const ElevenDigits& d) {
    return {d.lead | d.pairs[0] << 8 | d.pairs[1] << 24 | d.pairs[2] << 40 | (d.pairs[3] & 0xFF) << 56,
            static_cast<std::uint32_t>(d.pairs[3] >> 8 | d.pairs[4] << 8)};
}

constexpr ElevenCharacters elevenCharacters(std::uint64_t value) {
    return elevenCharacters(elevenDigitCharacters(value));
}
static_assert(elevenCharacters(12345678901).first == 0x3837'3635'3433'3231 &&
              elevenCharacters(12345678901).last == 0x31'3039 && elevenCharacters(907).last == 0x37'3039);

}  // namespace runtime

// The fields of the IEEE formats: a format's layout, an encoding taken
// apart into its kind, sign, mantissa and exponent (unpack), and put
// together again from them (the pack functions), rounded to the nearest
// where the mantissa has more bits than the format (packNearestEven, the
// one rounding of every value the tool reads into these formats).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bits/bits.h"
#include "numbers/ieee.h"

namespace real48tool::ieee {

// A format's values are mantissa * 2^exponent with mantissa below
// 2^precision: subnormals at the smallest exponent, the largest finite
// value at the largest.
struct Layout {
    int precision;
    int smallestExponent;
    int largestExponent;
    int exponentBits;
    // Beyond these powers of ten of a decimal's first digit it is an
    // infinity or a zero whatever its digits are (with room to spare).
    long overflowPower;
    long underflowPower;
};

constexpr Layout layoutOf(IeeeFormat format) {
    switch (format) {
        case IeeeFormat::f32: return {24, -149, 104, 8, 40, -50};
        case IeeeFormat::f64: return {53, -1074, 971, 11, 310, -330};
        default: return {64, -16445, 16320, 15, 4940, -4960};
    }
}

enum class Kind { zero, finite, infinity, nan, raw };

struct Unpacked {
    Kind kind;
    bool negative;
    std::uint64_t mantissa;
    int exponent;
    bool lowerCloser;  // the bottom of a binade: the value below is half as far as the one above
};

constexpr std::uint64_t f80IntegerBit = std::uint64_t{1} << 63;

static_assert(std::endian::native == std::endian::little, "an f32's and an f64's bytes are loaded as a word");

// An encoding taken apart. Always inline: the writer of every f32 and f64
// cell and the reader's test for an infinity take their fields through it,
// and each keeps only what it looks at.
[[gnu::always_inline]] inline Unpacked unpack(IeeeFormat format, const unsigned char* bytes) {
    const Layout layout = layoutOf(format);
    const int biasedLimit = (1 << layout.exponentBits) - 1;
    if (format == IeeeFormat::f80) {
        const std::uint64_t m = loadLittleEndian(bytes, 8);
        const unsigned top = bytes[8] | (unsigned{bytes[9]} << 8);
        const bool negative = (top >> 15) != 0;
        const int biased = static_cast<int>(top & 0x7FFF);
        const bool integer = (m & f80IntegerBit) != 0;
        if (biased == biasedLimit) {
            if (!integer) return {Kind::raw, negative, m, 0, false};
            return {(m << 1) == 0 ? Kind::infinity : Kind::nan, negative, m, 0, false};
        }
        if (biased == 0) {
            if (integer) return {Kind::raw, negative, m, 0, false};
            return {m == 0 ? Kind::zero : Kind::finite, negative, m, layout.smallestExponent, false};
        }
        if (!integer) return {Kind::raw, negative, m, 0, false};
        return {Kind::finite, negative, m, biased - 1 + layout.smallestExponent, m == f80IntegerBit && biased > 1};
    }
    const std::size_t size = byteSize(format);
    // The bytes loaded as one word of their size.
    std::uint64_t bits = 0;
    if (format == IeeeFormat::f32) {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        bits = word;
    } else {
        std::memcpy(&bits, bytes, sizeof bits);
    }
    const int fractionBits = layout.precision - 1;
    const bool negative = (bits >> (8 * size - 1)) != 0;
    const int biased = static_cast<int>((bits >> fractionBits) & static_cast<std::uint64_t>(biasedLimit));
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << fractionBits) - 1);
    if (biased == biasedLimit) return {fraction == 0 ? Kind::infinity : Kind::nan, negative, fraction, 0, false};
    if (biased == 0)
        return {fraction == 0 ? Kind::zero : Kind::finite, negative, fraction, layout.smallestExponent, false};
    return {Kind::finite, negative, fraction | (std::uint64_t{1} << fractionBits), biased - 1 + layout.smallestExponent,
            fraction == 0 && biased > 1};
}

// The encoding of a sign, a biased exponent and the mantissa field (for
// f80 all 64 bits, the integer bit included; otherwise the fraction).
void packFields(IeeeFormat format, bool negative, unsigned biased, std::uint64_t field, unsigned char* out);

constexpr unsigned infiniteBiased(IeeeFormat format) { return (1U << layoutOf(format).exponentBits) - 1; }

// The top bit of the field below the integer bit: the quiet NaN.
std::uint64_t quietField(IeeeFormat format);

void packInfinity(IeeeFormat format, bool negative, unsigned char* out);
void packZero(IeeeFormat format, bool negative, unsigned char* out);

// mantissa * 2^exponent with mantissa below 2^precision: normal when its top
// bit is set, otherwise (at the smallest exponent) subnormal or zero.
void packFinite(IeeeFormat format, bool negative, std::uint64_t mantissa, int exponent, unsigned char* out);

// mantissa * 2^exponent as packFinite takes it, plus a rest below the
// mantissa's last bit that restAgainstHalf compares with half of that bit
// (below 0, an exact half 0, above it more), rounded to the nearest, an
// exact half to the even mantissa: a carry out of the largest mantissa
// takes it into the next binade, and beyond the largest exponent the value
// is an infinity.
void packNearestEven(IeeeFormat format, bool negative, std::uint64_t mantissa, long exponent, int restAgainstHalf,
                     unsigned char* out);

}  // namespace real48tool::ieee

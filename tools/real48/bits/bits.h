// The tool's helpers on bits and bytes, each once: little-endian words of
// bytes, hexadecimal digits both ways, bit lengths, the powers of five and
// the scaled values of the exact conversions, and a character's UTF-8 both
// ways. Below every other part of the tool, and needing none of it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/internal/digit_characters.h"
#include "runtime/internal/real48_arithmetic.h"

namespace real48tool {

using runtime::UInt128;

// ---- little-endian words

// The count bytes (at most 8), lowest first, as one number.
inline std::uint64_t loadLittleEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// The count low bytes of value, lowest first.
inline void storeLittleEndian(std::uint64_t value, unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, value >>= 8) bytes[i] = static_cast<unsigned char>(value);
}

// ---- hexadecimal digits

inline constexpr char upperHexDigits[] = "0123456789ABCDEF";
inline constexpr char lowerHexDigits[] = "0123456789abcdef";

// The value of each byte as a hexadecimal digit of either case, -1 for none:
// a table, since the digits of values come in no order a branch could learn.
inline constexpr std::array<signed char, 256> hexDigitValues = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                             : -1);
    }
    return table;
}();

// The digit's value, -1 when c is no hexadecimal digit.
inline int hexDigitValue(char c) { return hexDigitValues[static_cast<unsigned char>(c)]; }

// The byte of two hexadecimal digits at text, -1 when either is none.
inline int hexByteValue(const char* text) {
    const int high = hexDigitValue(text[0]);
    const int low = hexDigitValue(text[1]);
    return (high | low) < 0 ? -1 : high << 4 | low;
}

// The two digits of a byte (digits: upperHexDigits or lowerHexDigits) at out.
inline void putHexByte(unsigned byte, const char* digits, char* out) {
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 0xF];
}

inline void appendHexByte(unsigned byte, const char* digits, std::string& out) {
    char pair[2];
    putHexByte(byte, digits, pair);
    out.append(pair, 2);
}

// ---- decimal digits

// 10^n for n from 0 to 19.
inline constexpr std::array<std::uint64_t, 20> powersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

// The decimal digits of n (1 for 0): a guess from its bit length
// (1233 / 4096 is just above log10(2)), one below or right, then one
// comparison. n | 1 has the digits of n, since no power of ten above 1 is odd.
inline int digitCount(std::uint64_t n) {
    const std::uint64_t odd = n | 1;
    const int guess = ((64 - std::countl_zero(odd)) * 1233) >> 12;
    return guess + (odd >= powersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The count decimal digits of digits (it has no more) at out, two at a
// time from the end, eight at a time in 32-bit words; returns out + count.
inline char* writeDigits(char* out, std::uint64_t digits, int count) {
    int i = count;
    const auto pairAt = [out](int at, std::uint32_t below100) {
        std::memcpy(out + at, &runtime::digitPairs[below100], 2);
    };
    while (i > 8) {
        auto eight = static_cast<std::uint32_t>(digits % 100000000);
        digits /= 100000000;
        i -= 8;
        const std::uint32_t high = eight / 10000;
        const std::uint32_t low = eight - high * 10000;
        pairAt(i, high / 100);
        pairAt(i + 2, high % 100);
        pairAt(i + 4, low / 100);
        pairAt(i + 6, low % 100);
    }
    auto rest = static_cast<std::uint32_t>(digits);
    while (i >= 2) {
        i -= 2;
        pairAt(i, rest % 100);
        rest /= 100;
    }
    if (i == 1) out[0] = static_cast<char>('0' + rest % 10);
    return out + count;
}

// An integer's decimal text at out (room for 20 characters); returns its end.
inline char* writeInteger(char* out, std::int64_t value) {
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    return writeDigits(out, magnitude, digitCount(magnitude));
}

// ---- bit lengths

// The number of significant bits, 0 for 0: the library's.
using runtime::bitLength;

// ---- powers of five

inline constexpr int largestFivePower = 55;  // 5^55 < 2^128
// 5^n below 2^64 for n up to this.
inline constexpr int largestSmallFivePower = 27;

struct FivePowers {
    UInt128 power[largestFivePower + 1];
    int bits[largestFivePower + 1];  // 2^(bits - 1) <= 5^n < 2^bits
    // floor(2^(bits + 63) / 5^n), below 2^64, for n from 1 to 27 (for 5^0 it
    // would be 2^64, and no caller divides by 1).
    std::uint64_t reciprocal[largestFivePower + 1];
};

inline constexpr FivePowers fives = [] {
    FivePowers table{};
    UInt128 power = 1;
    for (int n = 0; n <= largestFivePower; ++n, power *= 5) {
        table.power[n] = power;
        table.bits[n] = bitLength(power);
        if (n >= 1 && n <= largestSmallFivePower) {
            table.reciprocal[n] = static_cast<std::uint64_t>((UInt128{1} << (table.bits[n] + 63)) / power);
        }
    }
    return table;
}();

// ---- scaled values

// floor(x) of a scaled value x, and whether x is that integer exactly.
template <typename Integer>
struct Scaled {
    Integer floor;
    bool exact;
};

// x / 10 and x % 10.
struct TenthOf128 {
    UInt128 quotient;
    unsigned remainder;
};

// In 64-bit steps, which the compiler makes multiplications:
// 2^64 = 10 * 1844674407370955161 + 6.
inline TenthOf128 divideByTen(UInt128 x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    const auto low = static_cast<std::uint64_t>(x);
    const std::uint64_t carried = high % 10;
    const std::uint64_t small = carried * 6 + low % 10;  // at most 63
    const std::uint64_t lowQuotient = carried * 1844674407370955161U + low / 10 + small / 10;
    return {(UInt128{high / 10} << 64) + lowQuotient, static_cast<unsigned>(small % 10)};
}

// x / 10 as a scaled value: floor(x / 10), exact when x was and 10 divides it.
inline Scaled<std::uint64_t> tenth(Scaled<std::uint64_t> value) {
    return {value.floor / 10, value.exact && value.floor % 10 == 0};
}

inline Scaled<UInt128> tenth(Scaled<UInt128> value) {
    const TenthOf128 t = divideByTen(value.floor);
    return {t.quotient, value.exact && t.remainder == 0};
}

// ---- UTF-8

// A character's UTF-8 bytes, ready to append.
struct Utf8Encoding {
    std::uint8_t length;
    char bytes[4];
};

// The encoding of a code point up to U+10FFFF.
constexpr Utf8Encoding utf8Of(std::uint32_t c) {
    if (c < 0x80) return {1, {static_cast<char>(c), 0, 0, 0}};
    if (c < 0x800) return {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0, 0}};
    if (c < 0x10000) {
        return {3,
                {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F)), 0}};
    }
    return {4,
            {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
             static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))}};
}

// The length of the UTF-8 character at p (count > 0 bytes from there) and
// its code point; 0 when it is not one: not one to four bytes of the form,
// an overlong form, a surrogate (U+D800-U+DFFF) or above U+10FFFF.
constexpr std::size_t decodeUtf8(const unsigned char* p, std::size_t count, std::uint32_t& codePoint) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length;
    std::uint32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        smallest = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        smallest = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        smallest = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;  // a continuation byte, C0, C1 or F5-FF
    }
    if (count < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

}  // namespace real48tool

// The text forms of numbers that the tool reads and writes: hexadecimal
// images, integers and decimals taken apart, and decimals laid out. No
// arithmetic on values: that is convert.h's, exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bits/bits.h"
#include "failures/failure.h"
#include "runtime/real48.h"

namespace real48tool {

using runtime::Real48;

// Each parser that can fail throws a Failure (failure.h) with the reason
// alone; the caller says which argument it was.

// 12 hexadecimal digits, byte 0 first, either case, blanks allowed between bytes.
Real48 parseHex(std::string_view text);
std::string formatHex(const Real48& value);

// [+-]digits, low to high.
std::int64_t parseInteger(std::string_view text, std::int64_t low, std::int64_t high);

// Where the parts of a decimal stand in its text. The grammar, the one every
// decimal the tool reads is held to: [+-]digits[.digits][e[+-]digits] ('e'
// or 'E'), at least one digit before the exponent ("5." and ".5" are
// decimals), at most one sign in front and one in the exponent, nothing
// before or after. Each reader then rounds the value in its own way.
struct DecimalScan {
    bool negative;
    bool zero;                // every digit 0
    std::size_t digitsBegin;  // the first digit or point, after the sign
    std::size_t digitsEnd;    // where the digits and the point end
    std::int64_t exponent;    // the power of ten of the last digit
    std::int64_t leading;     // the power of ten of the first digit that is not 0 (when not zero)
    std::size_t end;          // where the grammar stopped holding: the text's size when it held
    // The digits from the first that is not 0 to the last: how many, and
    // as an integer when they are at most nineteen.
    std::int64_t significant;
    std::uint64_t significand;
};

enum class DecimalFault { none, noDigits, exponentWithoutDigits, textAfter };

// Scans text; where a fault is returned, scan.end says where it was found.
// An exponent of more than ten digits counts as one of ten, so the powers
// stay far from overflowing and still far beyond every format's range.
DecimalFault scanDecimal(std::string_view text, DecimalScan& scan);

// A decimal's first significant digits, at most 38 of them (below 10^38),
// as an integer, and the power of ten of the last of these; truncated when
// digits follow them that are not all 0.
struct LeadingDigits {
    runtime::UInt128 digits;
    std::int64_t exponent;
    bool truncated;
};

// scan: the text's, which held to the grammar and is not zero.
LeadingDigits leadingDigits(std::string_view text, const DecimalScan& scan);

// A decimal number's parts: sign, digits (the point left out) and the power
// of ten of the last digit.
struct DecimalText {
    bool negative;
    std::string digits;
    std::int64_t exponent;
};

// A decimal in scanDecimal's grammar, its parts taken out.
DecimalText parseDecimal(std::string_view text);

// Room for layOutDecimal's text of at most 24 digits whose first digit's
// power of ten is below 100000 in magnitude.
inline constexpr std::size_t decimalRoom = 40;

// count digits (at most 24, the first not 0 unless it is the only one) *
// 10^exponent, as the tool writes every shortest decimal: positionally when
// the first digit stands for a power of ten from -5 to 14 ("1234.5",
// "0.00012", "25000"), otherwise as d.ddde+XX with at least two exponent
// digits ("1.5e+20", "4.9e-324"). Writes at out (room for decimalRoom
// characters) and returns the end of the text; writeDigits(at) puts the
// digits at at, so that a writer that makes them puts them straight where
// they go. Inline: it is the last step of every shortest-decimal writer.
template <typename WriteDigits>
char* layOutDigits(bool negative, long count, long exponent, char* out, WriteDigits writeDigits) {
    char* p = out;
    if (negative) *p++ = '-';
    const auto zeros = [&p](long n) {
        for (long i = 0; i < n; ++i) *p++ = '0';
    };
    const long leading = count + exponent - 1;  // the power of ten of the first digit
    if (leading >= -5 && leading < 15) {
        if (exponent >= 0) {
            writeDigits(p);
            p += count;
            zeros(exponent);
        } else if (leading >= 0 && count <= 17) {
            // The digits written aside, then copied in 16-byte pieces: all
            // of them at p, those after the point one place on (the room
            // has the 32 bytes past p that this takes).
            char digits[32] = {};
            writeDigits(digits);
            std::memcpy(p, digits, 16);
            std::memcpy(p + leading + 2, digits + leading + 1, 16);
            p[leading + 1] = '.';
            p += count + 1;
        } else if (leading >= 0) {
            // The digits one place on, those before the point moved back.
            writeDigits(p + 1);
            for (long i = 0; i <= leading; ++i) p[i] = p[i + 1];
            p[leading + 1] = '.';
            p += count + 1;
        } else {
            *p++ = '0';
            *p++ = '.';
            zeros(-leading - 1);
            writeDigits(p);
            p += count;
        }
        return p;
    }
    writeDigits(p + 1);
    p[0] = p[1];
    if (count > 1) {
        p[1] = '.';
        p += count + 1;
    } else {
        p += 1;
    }
    *p++ = 'e';
    *p++ = leading < 0 ? '-' : '+';
    const long magnitude = leading < 0 ? -leading : leading;
    if (magnitude < 100) {  // every Real48 and f32, most f64
        p[0] = static_cast<char>('0' + magnitude / 10);
        p[1] = static_cast<char>('0' + magnitude % 10);
        return p + 2;
    }
    int width = 3;
    for (long power = 1000; power <= magnitude; power *= 10) ++width;
    long rest = magnitude;
    for (int i = width; i-- > 0; rest /= 10) p[i] = static_cast<char>('0' + rest % 10);
    return p + width;
}

// The same for digits already written, and as a string.
inline char* layOutDecimal(bool negative, std::string_view digits, long exponent, char* out) {
    return layOutDigits(negative, static_cast<long>(digits.size()), exponent, out,
                        [digits](char* at) { std::memcpy(at, digits.data(), digits.size()); });
}

std::string formatDecimal(bool negative, std::string_view digits, long exponent);

// A number in the C++ library's shortest scientific form, [-]d[.ddd]e+XX
// (std::to_chars with std::chars_format::scientific), laid out again by
// layOutDecimal.
char* layOutScientific(std::string_view scientific, char* out);

// The fewest digits that read back as the double, laid out by layOutDecimal.
std::string shortestDouble(double value);

}  // namespace real48tool

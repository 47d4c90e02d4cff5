// The IEEE binary formats of data files, little-endian: f32 and f64, and f80,
// the 10-byte extended format of the x87 (a 64-bit mantissa with its integer
// bit written out, a 15-bit exponent and the sign). Values are written as the
// shortest decimal that reads back to them and read as the nearest value,
// exactly on every machine (f80 with exact rationals, never long double).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace real48tool {

enum class IeeeFormat { f32, f64, f80 };

constexpr std::size_t byteSize(IeeeFormat format) {
    return format == IeeeFormat::f32 ? 4 : format == IeeeFormat::f64 ? 8 : 10;
}

// Appends the value's text:
// - "nan" or "-nan" for every NaN, as its sign bit is (its payload is not
//   shown), "inf" or "-inf";
// - "0" or "-0.0";
// - otherwise the decimal of fewest significant digits that reads back to the
//   value (parseNearest); of two such, the nearer to the value, and of two
//   as near, the one with an even last digit. Written as the tool writes a
//   Real48's shortest decimal: positionally when its first digit has a power
//   of ten from -5 to 14 ("1234.5", "0.00012"), otherwise as d.ddde+XX with
//   at least two exponent digits ("1.5e+20", "4.9e-324", "3.6e-4951").
// - An f80 whose integer bit is not the one its exponent calls for (an
//   unnormal, a pseudo-denormal, a pseudo-infinity or a pseudo-NaN, which
//   today's x87 rejects as invalid and no arithmetic makes) has no value to
//   show; it is written as "0x" and its 80 bits in lower-case hexadecimal,
//   sign and exponent first, so that it loads back to the same bytes.
void appendShortest(IeeeFormat format, const unsigned char* littleEndianBytes, std::string& out);

// Room for the text that writeShortest writes.
inline constexpr std::size_t shortestRoom = 48;

// appendShortest's text written at out (room for shortestRoom characters);
// returns its end.
char* writeShortest(IeeeFormat format, const unsigned char* littleEndianBytes, char* out);

// Reads [+-]digits[.digits][e[+-]digits] (at least one digit before the
// exponent, 'e' or 'E', ".5" and "5." allowed) as the nearest value, an exact
// half going to the even mantissa; beyond the largest finite value it is an
// infinity, below the smallest subnormal a zero, both keeping the sign.
// Also reads "nan", "inf", "-inf" (and "+inf", "+nan", "-nan": the sign bit
// set as written), and "0x" with 2 * byteSize hexadecimal digits, the bytes
// most significant first, as exactly those bytes. False, the output
// untouched, on any other text.
bool parseNearest(IeeeFormat format, std::string_view text, unsigned char* littleEndianBytesOut);

// Whether the two encodings have the same text (appendShortest): both NaN
// of one sign (whatever their payload), or the same bytes. For a file loaded
// back against the one it was dumped from, an unchanged cell keeps the
// original field's bytes, NaN payloads included.
bool sameValue(IeeeFormat format, const unsigned char* a, const unsigned char* b);

// Whether the encoding is an infinity (of either sign).
bool isInfinity(IeeeFormat format, const unsigned char* littleEndianBytes);

// The text of the largest finite value, for a message ("3.4028235e+38").
std::string largestFinite(IeeeFormat format);

// The same results by exact rational arithmetic alone, where the two calls
// above take faster ways (for f32 and f64 a product with a power of ten
// rounded to 128 bits when written and the C++ library's conversion when
// read, for f80 128-bit arithmetic for values from about 1e-33 to 1e48 and
// decimals of at most 38 digits from about 1e-27 on): the references that
// the tests hold those to.
void appendShortestExact(IeeeFormat format, const unsigned char* littleEndianBytes, std::string& out);
bool parseNearestExact(IeeeFormat format, std::string_view text, unsigned char* littleEndianBytesOut);

}  // namespace real48tool

// Real48: six bytes, base 2, a 40-bit mantissa with a hidden leading bit, an
// exponent byte in which 0 means zero, and no special values.
//
// Byte 0 is the exponent e; bytes 1 to 5 hold the 39 fraction bits, lowest
// byte first; bit 7 of byte 5 is the sign. With M = 2^39 + fraction, the
// value is (-1)^sign * M * 2^(e - 168).
#pragma once

#include <cstdint>
#include <type_traits>

#include "types.h"

namespace runtime {

struct Real48 {
    std::uint8_t bytes[6];
    friend constexpr bool operator==(const Real48&, const Real48&) = default;
};
static_assert(sizeof(Real48) == 6 && std::is_trivially_copyable_v<Real48>, "Real48 is stored as its six bytes");

Real48 realFromInteger(std::int32_t value);
// Ends the program with run-time error 205 on overflow, reported at the
// caller's return address.
RUNTIME_REPORTS_CALLER Real48 realMultiply(Real48 left, Real48 right);

// D: count digits, rounded for precision; every position past count holds "0".
struct DecimalDigits {
    char digits[11];
    std::uint8_t count;
    std::int16_t exponent;
};
// precision: -n for n significant digits, 0 to 11 for that many decimals.
// D never holds more than 11 digits, whatever the precision.
void realToDigits(const Real48& value, std::int16_t precision, DecimalDigits& result);
inline DecimalDigits realToDigits(const Real48& value, std::int16_t precision) {
    DecimalDigits result;
    realToDigits(value, precision, result);
    return result;
}

}  // namespace runtime

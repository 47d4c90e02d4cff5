// The text forms of numbers that the tool reads and writes: hexadecimal
// images, integers and decimals taken apart, and decimals laid out. No
// arithmetic on values: that is convert.h's, exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "failure.h"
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

// A decimal number's parts: sign, digits (the point left out) and the power
// of ten of the last digit.
struct DecimalText {
    bool negative;
    std::string digits;
    long exponent;
};

// [+-]digits[.digits][e[+-]digits] with at least one digit before the
// exponent: at most one sign in front and one in the exponent.
DecimalText parseDecimal(std::string_view text);

// digits * 10^exponent as the tool writes every decimal: positionally when
// the first digit stands for a power of ten from -5 to 14, otherwise as
// d.ddde+XX.
std::string formatDecimal(bool negative, const std::string& digits, long exponent);

// The fewest digits that read back as the double, laid out by formatDecimal.
std::string shortestDouble(double value);

}  // namespace real48tool

// Exact conversions between Real48 and text: hexadecimal images, decimal
// numbers (parsed and rounded exactly, never through a double), the exact
// and the shortest decimal of a value, and IEEE doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"
#include "runtime/real48.h"

namespace real48tool {

using runtime::Real48;

// Each conversion that can fail throws a Failure (failure.h) with the reason
// alone; the caller says which argument it was.

// 12 hexadecimal digits, byte 0 first, either case, blanks allowed between bytes.
Real48 parseHex(std::string_view text);
std::string formatHex(const Real48& value);

// [+-]digits[.digits][e[+-]digits] with at least one digit before the
// exponent: at most one sign in front and one in the exponent.
Real48 fromDecimal(std::string_view text);
// The same with big numbers alone, where fromDecimal works in machine words
// whenever they reach: the reference that the tests hold it to.
Real48 fromDecimalReference(std::string_view text);
Real48 fromDouble(double value);
// The product rounded to 40 bits, to nearest, an exact half away from zero,
// computed exactly; nullopt when it is past the largest value.
std::optional<Real48> product(const Real48& left, const Real48& right);
// The same grammar, read as the IEEE double nearest to it first; beyond a
// double's range it is too large, or a double's underflow to zero.
Real48 fromDoubleText(std::string_view text);
double toDouble(const Real48& value);
// The shortest decimal that round-trips, as the text for toDouble would be.
std::string shortestDouble(double value);

// Every digit of the value.
std::string exactDecimal(const Real48& value);
// The shortest decimal whose nearest Real48 is the value itself, found by
// search with exact rationals: the reference that the tool's fast
// shortestDecimal (shortest.h) is held to.
std::string shortestDecimalReference(const Real48& value);

// [+-]digits, low to high.
std::int64_t parseInteger(std::string_view text, std::int64_t low, std::int64_t high);

}  // namespace real48tool

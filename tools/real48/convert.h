// Exact conversions between Real48 and text: hexadecimal images, decimal
// numbers (parsed and rounded exactly, never through a double), the exact
// and the shortest decimal of a value, and IEEE doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/real48.h"

namespace real48tool {

using runtime::Real48;

// A conversion's outcome: a value, or why there is none.
template <typename T>
struct Result {
    std::optional<T> value;
    std::string error;

    static Result success(T v) { return {std::move(v), {}}; }
    static Result failure(std::string why) { return {std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
};

// 12 hexadecimal digits, byte 0 first, either case, blanks allowed between bytes.
Result<Real48> parseHex(std::string_view text);
std::string formatHex(const Real48& value);

// [+-]digits[.digits][e[+-]digits], with at least one digit before the exponent.
Result<Real48> fromDecimal(std::string_view text);
Result<Real48> fromDouble(double value);
Result<Real48> fromDoubleText(std::string_view text);
double toDouble(const Real48& value);
// The shortest decimal that round-trips, as the text for toDouble would be.
std::string shortestDouble(double value);

// Every digit of the value.
std::string exactDecimal(const Real48& value);
// The shortest decimal whose nearest Real48 is the value itself.
std::string shortestDecimal(const Real48& value);

Result<std::int64_t> parseInteger(std::string_view text, std::int64_t low, std::int64_t high);

}  // namespace real48tool

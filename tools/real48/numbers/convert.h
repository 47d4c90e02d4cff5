// Exact conversions between Real48 and numbers: decimal numbers rounded
// exactly, never through a double, the exact and the shortest decimal of a
// value, IEEE doubles and the exact product. Their text forms are
// decimal_text.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "numbers/decimal_text.h"
#include "runtime/real48.h"

namespace real48tool {

// Each conversion that can fail throws a Failure (failure.h) with the reason
// alone; the caller says which argument it was.

// A decimal (parseDecimal's grammar) to the nearest value.
Real48 fromDecimal(std::string_view text);
// The same with big numbers alone, where fromDecimal works in machine words
// whenever they can decide: the reference that the tests hold it to.
Real48 fromDecimalReference(std::string_view text);
// fromDecimal by machine words alone: nullopt for a text that is no decimal
// and for one so close to a half between two values that the words cannot
// decide; fromDecimal then takes the big numbers. The tests count those.
std::optional<Real48> fromDecimalInWords(std::string_view text);
Real48 fromDouble(double value);
// The same grammar, read as the IEEE double nearest to it first; beyond a
// double's range it is too large, or a double's underflow to zero.
Real48 fromDoubleText(std::string_view text);
double toDouble(const Real48& value);
// The product rounded to 40 bits, to nearest, an exact half away from zero,
// computed exactly; nullopt when it is past the largest value.
std::optional<Real48> product(const Real48& left, const Real48& right);

// Every digit of the value.
std::string exactDecimal(const Real48& value);
// The shortest decimal whose nearest Real48 is the value itself, found by
// search with exact rationals: the reference that the tool's fast
// shortestDecimal (shortest.h) is held to.
std::string shortestDecimalReference(const Real48& value);

}  // namespace real48tool

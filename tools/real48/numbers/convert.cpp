#include "numbers/convert.h"

#include <gmpxx.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "numbers/exact.h"
#include "numbers/wide_scaling.h"
#include "runtime/internal/real48_arithmetic.h"

namespace real48tool {

namespace {

using runtime::packReal;
using runtime::splitReal;

const std::string tooLarge = "too large for Real48 (the largest is about 1.7014118346e+38)";

std::size_t bitLength(const mpz_class& value) { return value == 0 ? 0 : mpz_sizeinbase(value.get_mpz_t(), 2); }

// The Real48 nearest to a rounded result, too large a failure.
Real48 inRange(const runtime::PackResult& result) {
    if (result.overflow) failValue(tooLarge);
    return result.value;
}

// The Real48 nearest to numerator / denominator (both positive), to 40
// significant bits, an exact half away from zero; too small is zero. GMP
// gives floor(value * 2^shift) with 41 bits, the library rounds it.
Real48 nearest(bool negative, const mpz_class& numerator, const mpz_class& denominator) {
    if (numerator == 0) return Real48{};
    long shift = 41 - (static_cast<long>(bitLength(numerator)) - static_cast<long>(bitLength(denominator)));
    mpz_class q;
    for (;;) {
        mpz_class scaledNumerator = numerator;
        mpz_class scaledDenominator = denominator;
        timesPowerOfTwo(scaledNumerator, scaledDenominator, shift);
        mpz_fdiv_q(q.get_mpz_t(), scaledNumerator.get_mpz_t(), scaledDenominator.get_mpz_t());
        const std::size_t bits = bitLength(q);
        if (bits == 41) break;
        shift += bits < 41 ? 1 : -1;
    }
    return inRange(runtime::nearestReal(negative, q.get_ui(), -shift));
}

// The same for digits * 10^exponent when its integer part, or its floor
// scaled by a power of two, can be made exactly in 128 bits: digits below
// 2^64 and, for a negative exponent, 10^-exponent below 2^64 too. False
// when the value is out of this reach; the caller then bounds it by the
// powers of five (nearestByTable).
bool nearestInWords(bool negative, std::uint64_t digits, long exponent, Real48& result) {
    using runtime::bitLength;
    using runtime::UInt128;
    if (exponent >= 0) {
        if (exponent > 38) return false;
        UInt128 value = digits;
        for (long i = 0; i < exponent; ++i) {
            if (value > ~UInt128{0} / 10) return false;
            value *= 10;
        }
        result = inRange(runtime::nearestReal(negative, value, 0));
        return true;
    }
    if (exponent < -19) return false;
    std::uint64_t divisor = 1;
    for (long i = 0; i < -exponent; ++i) divisor *= 10;
    // digits * 2^shift has 41 bits more than the divisor, so the quotient
    // (the floor of the value * 2^shift) has 41 or 42.
    long shift = 41 + bitLength(divisor) - bitLength(digits);
    if (shift < 0) shift = 0;
    result = inRange(runtime::nearestReal(negative, (UInt128{digits} << shift) / divisor, -shift));
    return true;
}

}  // namespace

// The library's own multiplication, its overflow a value.
std::optional<Real48> product(const Real48& left, const Real48& right) {
    const runtime::PackResult result = runtime::realProduct(left, right);
    if (result.overflow) return std::nullopt;
    return result.value;
}

namespace {

// The exact value as numerator / denominator, sign apart.
void rational(const Real48& value, mpz_class& numerator, mpz_class& denominator) {
    const runtime::RealParts parts = splitReal(value);
    if (parts.exponent == 0) {
        numerator = 0;
        denominator = 1;
        return;
    }
    numerator = static_cast<unsigned long>(parts.mantissa);
    denominator = 1;
    timesPowerOfTwo(numerator, denominator, parts.exponent - 168);
}

bool isNegative(const Real48& value) { return (value.bytes[5] & 0x80) != 0 && value.bytes[0] != 0; }

}  // namespace

namespace {

// The same for a decimal by the powers of five in 128-bit words
// (decimalBounds): nullopt where they cannot decide.
std::optional<Real48> nearestByTable(bool negative, const LeadingDigits& leading) {
    if (leading.exponent < leastBoundedPower || leading.exponent > largestBoundedPower) return std::nullopt;
    const DecimalBounds bounds = decimalBounds(leading.digits, leading.exponent, leading.truncated);
    // The floor with 41 bits, all that the rounding looks at.
    const int shift = runtime::bitLength(bounds.high) - 41;
    runtime::UInt128 floor;
    int unused;
    if (!shiftedBounds(bounds, shift, false, floor, unused)) return std::nullopt;
    return inRange(runtime::nearestReal(negative, floor, bounds.binaryExponent + shift));
}

}  // namespace

std::optional<Real48> fromDecimalInWords(std::string_view text) {
    DecimalScan scan;
    // Not a decimal: the big numbers' reading gives its failure.
    if (scanDecimal(text, scan) != DecimalFault::none) return std::nullopt;
    if (scan.zero) return Real48{};
    // Out of reach whatever the digits.
    if (scan.leading > 40) failValue(tooLarge);
    if (scan.leading < -60) return Real48{};
    // At most 19 significant digits are one 64-bit word, gathered as the
    // text was scanned.
    Real48 inWords;
    if (scan.significant <= 19 && nearestInWords(scan.negative, scan.significand, scan.exponent, inWords)) {
        return inWords;
    }
    return nearestByTable(scan.negative, leadingDigits(text, scan));
}

Real48 fromDecimal(std::string_view text) {
    if (const std::optional<Real48> inWords = fromDecimalInWords(text)) return *inWords;
    return fromDecimalReference(text);
}

Real48 fromDecimalReference(std::string_view text) {
    const DecimalText decimal = parseDecimal(text);
    const std::size_t first = decimal.digits.find_first_not_of('0');
    if (first == std::string::npos) return Real48{};
    const std::string digits(decimal.digits.substr(first));
    const long exponent = decimal.exponent;
    // Out of reach either way, whatever the digits: no need to build 10^exponent.
    const long leading = static_cast<long>(digits.size()) + exponent - 1;
    if (leading > 40) failValue(tooLarge);
    if (leading < -60) return Real48{};
    const mpz_class mantissa(digits);
    if (exponent >= 0) return nearest(decimal.negative, mantissa * power(10, static_cast<unsigned long>(exponent)), 1);
    return nearest(decimal.negative, mantissa, power(10, static_cast<unsigned long>(-exponent)));
}

Real48 fromDouble(double value) {
    if (std::isnan(value)) failValue("not a number (NaN) has no Real48");
    if (std::isinf(value)) failValue("an infinity has no Real48");
    if (value == 0) return Real48{};
    int exponent;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
    const auto bits = static_cast<unsigned long>(std::ldexp(fraction, 53));
    mpz_class numerator(bits);
    mpz_class denominator = 1;
    timesPowerOfTwo(numerator, denominator, exponent - 53);
    return nearest(value < 0, numerator, denominator);
}

Real48 fromDoubleText(std::string_view text) {
    const DecimalText decimal = parseDecimal(text);
    // The C library reads the same text once its grammar is known to hold;
    // it takes no '+' in front.
    const std::string_view unsigned_ = text.substr(text.front() == '+' || text.front() == '-' ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
    if (end != unsigned_.data() + unsigned_.size()) failValue("not a decimal number");
    if (error == std::errc::result_out_of_range) {
        // Beyond a double either way: too large, or an underflow to zero.
        const std::size_t first = decimal.digits.find_first_not_of('0');
        if (first == std::string::npos) return Real48{};
        const long leading = static_cast<long>(decimal.digits.size() - first) + decimal.exponent - 1;
        if (leading > 0) failValue(tooLarge);
        return Real48{};
    }
    if (error != std::errc{}) failValue("not a decimal number");
    return fromDouble(decimal.negative ? -value : value);
}

double toDouble(const Real48& value) {
    const runtime::RealParts parts = splitReal(value);
    if (parts.exponent == 0) return 0.0;
    const double magnitude = std::ldexp(static_cast<double>(parts.mantissa), parts.exponent - 168);
    return parts.sign ? -magnitude : magnitude;
}

std::string exactDecimal(const Real48& value) {
    const runtime::RealParts parts = splitReal(value);
    if (parts.exponent == 0) return "0";
    const int binaryExponent = parts.exponent - 168;
    mpz_class mantissa(static_cast<unsigned long>(parts.mantissa));
    std::string digits;
    long decimalExponent = 0;
    if (binaryExponent >= 0) {
        digits = mpz_class(mantissa << static_cast<mp_bitcnt_t>(binaryExponent)).get_str();
    } else {
        // M / 2^k = M * 5^k / 10^k
        digits = mpz_class(mantissa * power(5, static_cast<unsigned long>(-binaryExponent))).get_str();
        decimalExponent = binaryExponent;
        while (decimalExponent < 0 && digits.back() == '0') {
            digits.pop_back();
            ++decimalExponent;
        }
    }
    std::string text = parts.sign ? "-" : "";
    if (decimalExponent >= 0) return text + digits;
    const auto fraction = static_cast<std::size_t>(-decimalExponent);
    if (digits.size() > fraction)
        return text + digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
    return text + "0." + std::string(fraction - digits.size(), '0') + digits;
}

std::string shortestDecimalReference(const Real48& value) {
    if (value.bytes[0] == 0) return "0";
    mpz_class numerator;
    mpz_class denominator;
    rational(value, numerator, denominator);
    const bool negative = isNegative(value);
    // k: the power of ten of the first digit.
    long k = static_cast<long>(mpz_sizeinbase(numerator.get_mpz_t(), 10)) -
             static_cast<long>(mpz_sizeinbase(denominator.get_mpz_t(), 10));
    auto scaledBelow = [&](long power10) {  // numerator / denominator < 10^power10
        if (power10 >= 0) return numerator < denominator * power(10, static_cast<unsigned long>(power10));
        return numerator * power(10, static_cast<unsigned long>(-power10)) < denominator;
    };
    while (scaledBelow(k)) --k;
    while (!scaledBelow(k + 1)) ++k;
    const Real48 magnitude = packReal(false, value.bytes[0], splitReal(value).mantissa);
    for (long n = 1; n <= 17; ++n) {
        // floor(value * 10^(n - 1 - k)) and the next one up: the n-digit decimals on either side.
        const long scale = n - 1 - k;
        mpz_class low;
        if (scale >= 0) {
            mpz_fdiv_q(low.get_mpz_t(), mpz_class(numerator * power(10, static_cast<unsigned long>(scale))).get_mpz_t(),
                       denominator.get_mpz_t());
        } else {
            mpz_fdiv_q(low.get_mpz_t(), numerator.get_mpz_t(),
                       mpz_class(denominator * power(10, static_cast<unsigned long>(-scale))).get_mpz_t());
        }
        std::string best;
        mpq_class bestDistance;
        const mpq_class exact(numerator, denominator);
        for (const mpz_class& candidate : {low, mpz_class(low + 1)}) {
            const std::string digits = candidate.get_str();
            try {
                if (!(fromDecimal(digits + "e" + std::to_string(-scale)) == magnitude)) continue;
            } catch (const Failure&) {
                continue;  // rounds past the largest value
            }
            mpq_class candidateValue = scale >= 0
                                           ? mpq_class(candidate, power(10, static_cast<unsigned long>(scale)))
                                           : mpq_class(candidate * power(10, static_cast<unsigned long>(-scale)));
            candidateValue.canonicalize();
            mpq_class distance = candidateValue - exact;
            if (distance < 0) distance = -distance;
            if (best.empty() || distance < bestDistance) {
                best = digits;
                bestDistance = distance;
            }
        }
        if (!best.empty()) {
            long exponent = -scale;
            while (best.size() > 1 && best.back() == '0') {
                best.pop_back();
                ++exponent;
            }
            return formatDecimal(negative, best, exponent);
        }
    }
    return exactDecimal(value);  // never reached: 13 digits always round-trip
}

}  // namespace real48tool

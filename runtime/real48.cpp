#include "real48.h"

#include <bit>

#include "frame.h"

namespace runtime {

namespace {

constexpr std::uint64_t guardedLimit = std::uint64_t{1} << 48;
constexpr std::uint64_t guardedTopBit = std::uint64_t{1} << 47;

bool isZero(const Real48& value) { return value.bytes[0] == 0; }

// Steps 4 to 6 of the rounding: the range check and the packing.
PackResult packChecked(bool sign, int exponent, std::uint64_t mantissa) {
    if (exponent <= 0) return {Real48{}, false};
    if (exponent >= 256) return {Real48{}, true};
    return {packReal(sign, static_cast<std::uint8_t>(exponent), mantissa), false};
}

}  // namespace

PackResult roundAndPack(bool sign, int exponent, std::uint64_t t) {
    t += 128;
    if (t >= guardedLimit) {
        t = guardedTopBit;
        ++exponent;
    }
    return packChecked(sign, exponent, t >> 8);
}

Real48 realFromInteger(std::int32_t value) {
    if (value == 0) return Real48{};
    const bool sign = value < 0;
    const std::uint32_t magnitude = sign ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const int shifts = std::countl_zero(magnitude);
    const std::uint64_t mantissa = std::uint64_t{magnitude << shifts} << 8;
    return packReal(sign, static_cast<std::uint8_t>(160 - shifts), mantissa);
}

PackResult realProduct(Real48 left, Real48 right) {
    if (isZero(left) || isZero(right)) return {Real48{}, false};
    const RealParts a = splitReal(left);
    const RealParts b = splitReal(right);
    const UInt128 product = UInt128{a.mantissa} * b.mantissa;
    std::uint64_t t = static_cast<std::uint64_t>(product >> 32);
    int exponent = a.exponent + b.exponent - 128;
    if ((t & guardedTopBit) == 0) {
        t <<= 1;
        --exponent;
    }
    return roundAndPack(a.sign != b.sign, exponent, t);
}

[[gnu::noinline]] Real48 realMultiply(Real48 left, Real48 right) {
    const PackResult product = realProduct(left, right);
    if (product.overflow) runError(floatingPointOverflowError, RUNTIME_CALLER_LOCATION());
    return product.value;
}

PackResult realDivide(Real48 dividend, Real48 divisor) {
    if (isZero(dividend)) return {Real48{}, false};
    const RealParts x = splitReal(dividend);
    const RealParts y = splitReal(divisor);
    const std::uint64_t quotient = static_cast<std::uint64_t>((UInt128{x.mantissa} << 41) / y.mantissa);
    std::uint64_t mantissa;
    int exponent;
    if (x.mantissa >= y.mantissa) {
        mantissa = (quotient + 2) >> 2;
        exponent = x.exponent - y.exponent + 129;
    } else {
        mantissa = (quotient + 1) >> 1;
        exponent = x.exponent - y.exponent + 128;
    }
    if (mantissa == mantissaLimit) {
        mantissa = hiddenBit;
        ++exponent;
    }
    return packChecked(x.sign != y.sign, exponent, mantissa);
}

Real48 timesTen(Real48 value) {
    if (isZero(value)) return value;
    const RealParts x = splitReal(value);
    std::uint64_t t = (x.mantissa << 8) + (x.mantissa << 6);
    int exponent = x.exponent;
    if (t >= guardedLimit) {
        t >>= 1;
        ++exponent;
    }
    return roundAndPack(false, exponent + 3, t).value;
}

Real48 scaleByPowerOfTen(Real48 value, int n) {
    const int magnitude = n < 0 ? -n : n;
    Real48 power = powersOfTen[magnitude / 4];
    for (int i = 0; i < magnitude % 4; ++i) power = timesTen(power);
    return n >= 0 ? realProduct(value, power).value : realDivide(value, power).value;
}

LeadingDigits leadingDigits(Real48 value) {
    LeadingDigits result{};
    if (isZero(value)) {
        for (char& digit : result.digits) digit = '0';
        return result;
    }
    const Real48 magnitude = packReal(false, value.bytes[0], splitReal(value).mantissa);
    // floor(log10(2) * binary exponent), close enough that one step of ten
    // corrects it; the right shift of a negative number rounds down.
    int estimate = ((value.bytes[0] - 128) * 77 + 5) >> 8;
    if (estimate == -39) estimate = -38;
    Real48 y = scaleByPowerOfTen(magnitude, -estimate);
    if (y.bytes[0] < 129) {
        y = timesTen(y);
        --estimate;
    }
    const RealParts scaled = splitReal(y);
    constexpr int fractionBits = 44;
    constexpr std::uint64_t fractionMask = (std::uint64_t{1} << fractionBits) - 1;
    std::uint64_t fixed = (scaled.mantissa << 8) >> (132 - scaled.exponent);
    for (char& digit : result.digits) {
        digit = static_cast<char>('0' + (fixed >> fractionBits));
        fixed = (fixed & fractionMask) * 10;
    }
    result.exponent = static_cast<std::int16_t>(estimate);
    result.scaled = y;
    return result;
}

DecimalDigits realToDigits(Real48 value, std::int16_t precision) {
    const LeadingDigits leading = leadingDigits(value);
    DecimalDigits result{};
    result.exponent = leading.exponent;
    int keep = precision < 0 ? -precision : precision + leading.exponent + 1;
    if (keep < 0) return result;
    if (keep >= 12) keep = 11;
    for (int i = 0; i < keep; ++i) result.digits[i] = leading.digits[i];
    result.count = static_cast<std::uint8_t>(keep);
    if (leading.digits[keep] < '5') return result;
    while (result.count > 0 && result.digits[result.count - 1] == '9') --result.count;
    if (result.count > 0) {
        ++result.digits[result.count - 1];
    } else {
        result.digits[0] = '1';
        result.count = 1;
        ++result.exponent;
    }
    return result;
}

}  // namespace runtime

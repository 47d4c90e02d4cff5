#include "numbers/ieee_nearest.h"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "bits/bits.h"
#include "numbers/decimal_text.h"
#include "numbers/exact.h"
#include "numbers/ieee_fields.h"
#include "numbers/wide_scaling.h"

namespace real48tool::ieee {

namespace {

using runtime::UInt128;

// The nearest value to the rational numerator / denominator (positive),
// an exact half going to the even mantissa.
void packNearest(IeeeFormat format, bool negative, mpz_class numerator, mpz_class denominator, unsigned char* out) {
    const Layout layout = layoutOf(format);
    // 2^k <= numerator / denominator < 2^(k + 1)
    long k = static_cast<long>(mpz_sizeinbase(numerator.get_mpz_t(), 2)) -
             static_cast<long>(mpz_sizeinbase(denominator.get_mpz_t(), 2));
    const bool atLeast = k >= 0 ? numerator >= (denominator << static_cast<mp_bitcnt_t>(k))
                                : (numerator << static_cast<mp_bitcnt_t>(-k)) >= denominator;
    if (!atLeast) --k;
    long e = k - (layout.precision - 1);
    if (e < layout.smallestExponent) e = layout.smallestExponent;
    if (e > layout.largestExponent) {
        packInfinity(format, negative, out);
        return;
    }
    timesPowerOfTwo(numerator, denominator, -e);
    mpz_class quotient;
    mpz_class remainder;
    mpz_fdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
    packNearestEven(format, negative, static_cast<std::uint64_t>(toUInt128(quotient)), e,
                    cmp(remainder * 2, denominator), out);
}

// The f80 nearest to digits * 10^q (digits not 0) by 128-bit arithmetic,
// where it fits: q from -27 to 55 and digits * 5^q below 2^128. The value
// is then far from both ends of the range. False where it does not fit.
bool nearestF80Fast(bool negative, UInt128 digits, std::int64_t q, unsigned char* out) {
    // The value is wide * 2^exponent, rounded to 64 bits below; sticky when
    // something below wide's last bit is not 0.
    UInt128 wide;
    int exponent;
    bool sticky = false;
    if (q >= 0) {
        if (q > largestFivePower || bitLength(digits) + bitLength(fives.power[q]) > 128) return false;
        wide = digits * fives.power[q];
        exponent = static_cast<int>(q);
    } else {
        if (q < -largestSmallFivePower) return false;
        // digits / 10^u = (digits * 2^zeros / 5^u) * 2^(-zeros - u): at least 65 bits over 5^u < 2^63.
        const int zeros = 128 - bitLength(digits);
        const auto five = static_cast<std::uint64_t>(fives.power[-q]);
        const UInt128 numerator = digits << zeros;
        wide = numerator / five;
        sticky = numerator % five != 0;
        exponent = static_cast<int>(q) - zeros;
    }
    const int bits = bitLength(wide);
    if (bits <= 64) {
        packFinite(IeeeFormat::f80, negative, static_cast<std::uint64_t>(wide) << (64 - bits), exponent - (64 - bits),
                   out);
        return true;
    }
    const int shift = bits - 64;
    const UInt128 rest = wide & ((UInt128{1} << shift) - 1);
    const UInt128 half = UInt128{1} << (shift - 1);
    // A rest of exactly half with something below wide's last bit is above it.
    const int restAgainstHalf = rest > half || (rest == half && sticky) ? 1 : rest == half ? 0 : -1;
    packNearestEven(IeeeFormat::f80, negative, static_cast<std::uint64_t>(wide >> shift), exponent + shift,
                    restAgainstHalf, out);
    return true;
}

// The nearest value to a decimal whose shape is known by the powers of
// five in 128-bit words (decimalBounds): false, out untouched, where they
// cannot decide.
bool nearestByTable(IeeeFormat format, bool negative, const LeadingDigits& leading, unsigned char* out) {
    if (leading.exponent < leastBoundedPower || leading.exponent > largestBoundedPower) return false;
    const Layout layout = layoutOf(format);
    const DecimalBounds bounds = decimalBounds(leading.digits, leading.exponent, leading.truncated);
    // As packNearest chooses it, from the first bit of the bounds' T: were
    // T's first bit another, its floor below would differ from high's, and
    // shiftedBounds would not decide.
    long e = bounds.binaryExponent + bitLength(bounds.high) - layout.precision;
    if (e < layout.smallestExponent) e = layout.smallestExponent;
    if (e > layout.largestExponent) {
        packInfinity(format, negative, out);
        return true;
    }
    // Far below the least value T is 0 with a rest below half at any
    // shift past 129.
    const long shift = std::min(e - bounds.binaryExponent, 255L);
    UInt128 floor;
    int restAgainstHalf = 0;
    if (!shiftedBounds(bounds, static_cast<int>(shift), true, floor, restAgainstHalf)) return false;
    packNearestEven(format, negative, static_cast<std::uint64_t>(floor), e, restAgainstHalf, out);
    return true;
}

// A zero or an infinity for a decimal past either end of the format,
// whatever its digits; false for one within them.
bool pastTheRange(IeeeFormat format, const DecimalScan& shape, unsigned char* out) {
    const Layout layout = layoutOf(format);
    if (shape.zero || shape.leading < layout.underflowPower) {
        packZero(format, shape.negative, out);
        return true;
    }
    if (shape.leading > layout.overflowPower) {
        packInfinity(format, shape.negative, out);
        return true;
    }
    return false;
}

// The nearest value to a decimal whose shape is known, exactly.
void nearestDecimal(IeeeFormat format, std::string_view text, const DecimalScan& shape, unsigned char* out) {
    if (pastTheRange(format, shape, out)) return;
    // The significant digits, from the first that is not 0.
    std::size_t first = shape.digitsBegin;
    while (text[first] == '0' || text[first] == '.') ++first;
    std::string digits;
    for (std::size_t i = first; i < shape.digitsEnd; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    const std::int64_t q = shape.exponent;  // the value is the digits * 10^q
    const mpz_class significand(digits);
    const mpz_class ten = power(10, static_cast<unsigned long>(q >= 0 ? q : -q));
    if (q >= 0) {
        packNearest(format, shape.negative, significand * ten, 1, out);
    } else {
        packNearest(format, shape.negative, significand, ten, out);
    }
}

// The powers of ten that a float or double holds exactly: up to 10^10 and 10^22.
template <typename Float>
constexpr int exactPowers = std::is_same_v<Float, float> ? 10 : 22;

template <typename Float>
constexpr std::array<Float, exactPowers<Float> + 1> makeExactPowers() {
    std::array<Float, exactPowers<Float> + 1> powers{};
    double power = 1;
    for (Float& p : powers) {
        p = static_cast<Float>(power);
        power *= 10;
    }
    return powers;
}

template <typename Float>
constexpr std::array<Float, exactPowers<Float> + 1> exactPowersOfTen = makeExactPowers<Float>();

template <typename Float>
bool parseWithLibrary(IeeeFormat format, std::string_view text, const DecimalScan& shape, unsigned char* out) {
    // A significand that the type holds exactly, times or over a power of
    // ten that it holds exactly, is one operation from its value, and the
    // operation rounds to the nearest as the reading must.
    constexpr std::uint64_t exactSignificands = std::uint64_t{1} << std::numeric_limits<Float>::digits;
    if (!shape.zero && shape.significant <= 19 && shape.significand <= exactSignificands &&
        shape.exponent >= -exactPowers<Float> && shape.exponent <= exactPowers<Float>) {
        const auto significand = static_cast<Float>(shape.significand);
        const Float power =
            exactPowersOfTen<Float>[static_cast<std::size_t>(shape.exponent < 0 ? -shape.exponent : shape.exponent)];
        Float value = shape.exponent < 0 ? significand / power : significand * power;
        if (shape.negative) value = -value;
        std::memcpy(out, &value, sizeof value);
        return true;
    }
    // The library reads the same grammar once it is known to hold; it takes
    // no '+' in front.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    Float value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) return false;
    if (error == std::errc::result_out_of_range) {
        // Beyond the format either way: an infinity or a zero.
        if (shape.leading > 0) {
            packInfinity(format, shape.negative, out);
        } else {
            packZero(format, shape.negative, out);
        }
        return true;
    }
    if (error != std::errc{}) return false;
    std::memcpy(out, &value, sizeof value);
    return true;
}

static_assert(sizeof(float) == 4 && sizeof(double) == 8 && std::endian::native == std::endian::little,
              "f32 and f64 are copied straight from float and double");

// The texts other than decimals: nan, inf and the raw bytes. True when the
// text was one of them; ok then says whether it was well formed.
bool parseSpecial(IeeeFormat format, std::string_view text, unsigned char* out, bool& ok) {
    // A decimal begins with a digit other than 0, or a sign and a digit: no
    // special text does.
    const std::size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (first < text.size() && text[first] >= (first == 0 ? '1' : '0') && text[first] <= '9') return false;
    std::string_view body = text;
    const bool negative = body.starts_with('-');
    if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
    if (body == "nan" || body == "inf") {
        if (body == "nan") {
            packFields(format, negative, infiniteBiased(format), quietField(format), out);
        } else {
            packInfinity(format, negative, out);
        }
        ok = true;
        return true;
    }
    if (!(text.starts_with("0x") || text.starts_with("0X"))) return false;
    const std::size_t size = byteSize(format);
    ok = text.size() == 2 + 2 * size;
    unsigned char bytes[10];
    for (std::size_t i = 0; ok && i < size; ++i) {
        const int byte = hexByteValue(text.data() + 2 + 2 * i);
        ok = byte >= 0;
        bytes[size - 1 - i] = static_cast<unsigned char>(byte);
    }
    if (ok) std::memcpy(out, bytes, size);
    return true;
}

}  // namespace

namespace {

// The fast ways for a decimal whose shape is known: false, out untouched,
// where they cannot decide.
bool nearestInWords(IeeeFormat format, std::string_view text, const DecimalScan& shape, unsigned char* out) {
    if (format == IeeeFormat::f32) return parseWithLibrary<float>(format, text, shape, out);
    if (format == IeeeFormat::f64) return parseWithLibrary<double>(format, text, shape, out);
    if (pastTheRange(format, shape, out)) return true;
    const LeadingDigits leading = leadingDigits(text, shape);
    if (!leading.truncated && nearestF80Fast(shape.negative, leading.digits, leading.exponent, out)) return true;
    return nearestByTable(format, shape.negative, leading, out);
}

}  // namespace

bool readNearest(IeeeFormat format, std::string_view text, bool fast, unsigned char* out) {
    bool ok = false;
    if (parseSpecial(format, text, out, ok)) return ok;
    DecimalScan shape;
    if (scanDecimal(text, shape) != DecimalFault::none) return false;
    if (!fast || !nearestInWords(format, text, shape, out)) nearestDecimal(format, text, shape, out);
    return true;
}

bool readNearestInWords(IeeeFormat format, std::string_view text, unsigned char* out) {
    DecimalScan shape;
    return scanDecimal(text, shape) == DecimalFault::none && nearestInWords(format, text, shape, out);
}

}  // namespace real48tool::ieee

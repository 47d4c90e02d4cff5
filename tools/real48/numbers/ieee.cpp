#include "numbers/ieee.h"

#include <gmpxx.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "bits/bits.h"
#include "numbers/decimal_text.h"
#include "numbers/exact.h"
#include "runtime/internal/real48_arithmetic.h"

namespace real48tool {

namespace {

using runtime::UInt128;

// A format's values are mantissa * 2^exponent with mantissa below
// 2^precision: subnormals at the smallest exponent, the largest finite
// value at the largest.
struct Layout {
    int precision;
    int smallestExponent;
    int largestExponent;
    int exponentBits;
    // Beyond these powers of ten of a decimal's first digit it is an
    // infinity or a zero whatever its digits are (with room to spare).
    long overflowPower;
    long underflowPower;
};

constexpr Layout layoutOf(IeeeFormat format) {
    switch (format) {
        case IeeeFormat::f32: return {24, -149, 104, 8, 40, -50};
        case IeeeFormat::f64: return {53, -1074, 971, 11, 310, -330};
        default: return {64, -16445, 16320, 15, 4940, -4960};
    }
}

enum class Kind { zero, finite, infinity, nan, raw };

struct Unpacked {
    Kind kind;
    bool negative;
    std::uint64_t mantissa;
    int exponent;
    bool lowerCloser;  // the bottom of a binade: the value below is half as far as the one above
};

constexpr std::uint64_t f80IntegerBit = std::uint64_t{1} << 63;

Unpacked unpack(IeeeFormat format, const unsigned char* bytes) {
    const Layout layout = layoutOf(format);
    const int biasedLimit = (1 << layout.exponentBits) - 1;
    if (format == IeeeFormat::f80) {
        const std::uint64_t m = loadLittleEndian(bytes, 8);
        const unsigned top = bytes[8] | (unsigned{bytes[9]} << 8);
        const bool negative = (top >> 15) != 0;
        const int biased = static_cast<int>(top & 0x7FFF);
        const bool integer = (m & f80IntegerBit) != 0;
        if (biased == biasedLimit) {
            if (!integer) return {Kind::raw, negative, m, 0, false};
            return {(m << 1) == 0 ? Kind::infinity : Kind::nan, negative, m, 0, false};
        }
        if (biased == 0) {
            if (integer) return {Kind::raw, negative, m, 0, false};
            return {m == 0 ? Kind::zero : Kind::finite, negative, m, layout.smallestExponent, false};
        }
        if (!integer) return {Kind::raw, negative, m, 0, false};
        return {Kind::finite, negative, m, biased - 1 + layout.smallestExponent, m == f80IntegerBit && biased > 1};
    }
    const std::size_t size = byteSize(format);
    const std::uint64_t bits = loadLittleEndian(bytes, size);
    const int fractionBits = layout.precision - 1;
    const bool negative = (bits >> (8 * size - 1)) != 0;
    const int biased = static_cast<int>((bits >> fractionBits) & static_cast<std::uint64_t>(biasedLimit));
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << fractionBits) - 1);
    if (biased == biasedLimit) return {fraction == 0 ? Kind::infinity : Kind::nan, negative, fraction, 0, false};
    if (biased == 0)
        return {fraction == 0 ? Kind::zero : Kind::finite, negative, fraction, layout.smallestExponent, false};
    return {Kind::finite, negative, fraction | (std::uint64_t{1} << fractionBits), biased - 1 + layout.smallestExponent,
            fraction == 0 && biased > 1};
}

// The encoding of a sign, a biased exponent and the mantissa field (for
// f80 all 64 bits, the integer bit included; otherwise the fraction).
void packFields(IeeeFormat format, bool negative, unsigned biased, std::uint64_t field, unsigned char* out) {
    if (format == IeeeFormat::f80) {
        storeLittleEndian(field, out, 8);
        storeLittleEndian(biased | (negative ? 0x8000U : 0U), out + 8, 2);
        return;
    }
    const std::size_t size = byteSize(format);
    const int fractionBits = layoutOf(format).precision - 1;
    const std::uint64_t bits = (std::uint64_t{negative} << (8 * size - 1)) | (std::uint64_t{biased} << fractionBits) |
                               (field & ((std::uint64_t{1} << fractionBits) - 1));
    storeLittleEndian(bits, out, size);
}

unsigned infiniteBiased(IeeeFormat format) { return (1U << layoutOf(format).exponentBits) - 1; }

// The top bit of the field below the integer bit: the quiet NaN.
std::uint64_t quietField(IeeeFormat format) {
    return format == IeeeFormat::f80 ? f80IntegerBit | (f80IntegerBit >> 1)
                                     : std::uint64_t{1} << (layoutOf(format).precision - 2);
}

void packInfinity(IeeeFormat format, bool negative, unsigned char* out) {
    packFields(format, negative, infiniteBiased(format), format == IeeeFormat::f80 ? f80IntegerBit : 0, out);
}

// mantissa * 2^exponent with mantissa below 2^precision: normal when its top
// bit is set, otherwise (at the smallest exponent) subnormal or zero.
void packFinite(IeeeFormat format, bool negative, std::uint64_t mantissa, int exponent, unsigned char* out) {
    const Layout layout = layoutOf(format);
    const bool normal = (mantissa >> (layout.precision - 1)) != 0;
    packFields(format, negative, normal ? static_cast<unsigned>(exponent - layout.smallestExponent + 1) : 0, mantissa,
               out);
}

// ---- text

void appendRaw(IeeeFormat format, const unsigned char* bytes, std::string& out) {
    out += "0x";
    for (std::size_t i = byteSize(format); i-- > 0;) appendHexByte(bytes[i], lowerHexDigits, out);
}

// The kinds with a fixed text; false for a finite value other than zero.
bool appendFixedText(IeeeFormat format, const Unpacked& value, const unsigned char* bytes, std::string& out) {
    switch (value.kind) {
        case Kind::nan: out += value.negative ? "-nan" : "nan"; return true;
        case Kind::infinity: out += value.negative ? "-inf" : "inf"; return true;
        // A reader that tells integers from other numbers (Python's json)
        // reads "-0" as the integer 0: the fraction keeps the sign.
        case Kind::zero: out += value.negative ? "-0.0" : "0"; return true;
        case Kind::raw: appendRaw(format, bytes, out); return true;
        default: return false;
    }
}

// ---- exact arithmetic

using ScaledWide = Scaled<UInt128>;

// 5^n, each computed once by each thread when first needed.
const mpz_class& powerOfFive(unsigned long n) {
    thread_local std::vector<mpz_class> powers;
    if (powers.size() <= n) powers.resize(n + 1);
    mpz_class& power = powers[n];
    if (power == 0) power = real48tool::power(5, n);
    return power;
}

UInt128 toUInt128(const mpz_class& value) {
    UInt128 result = 0;
    const std::size_t limbs = mpz_size(value.get_mpz_t());
    for (std::size_t i = limbs; i-- > 0;) {
        result = (result << GMP_NUMB_BITS) | mpz_getlimbn(value.get_mpz_t(), static_cast<mp_size_t>(i));
    }
    return result;
}

mpz_class toMpz(UInt128 value) {
    mpz_class result(static_cast<unsigned long>(value >> 64));
    result <<= 64;
    result += static_cast<unsigned long>(value);
    return result;
}

// ---- 128-bit arithmetic for the usual range of exponents

struct UInt256 {
    UInt128 high;
    UInt128 low;
};

UInt256 multiply(UInt128 a, UInt128 b) {
    constexpr UInt128 mask = UINT64_MAX;
    const UInt128 p00 = (a & mask) * (b & mask);
    const UInt128 p01 = (a & mask) * (b >> 64);
    const UInt128 p10 = (a >> 64) * (b & mask);
    const UInt128 p11 = (a >> 64) * (b >> 64);
    const UInt128 middle = (p00 >> 64) + (p01 & mask) + (p10 & mask);
    return {p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), (middle << 64) | (p00 & mask)};
}

// floor(n / 2^s) (known to be below 2^128) for s from 1 to 255.
ScaledWide shiftDown(UInt256 n, int s) {
    if (s < 128) return {(n.low >> s) | (n.high << (128 - s)), (n.low << (128 - s)) == 0};
    if (s == 128) return {n.high, n.low == 0};
    return {n.high >> (s - 128), n.low == 0 && (n.high << (256 - s)) == 0};
}

// floor(n / d) (known to be below 2^128), limb by limb.
ScaledWide divide(UInt256 n, std::uint64_t d) {
    const std::uint64_t limbs[4] = {static_cast<std::uint64_t>(n.high >> 64), static_cast<std::uint64_t>(n.high),
                                    static_cast<std::uint64_t>(n.low >> 64), static_cast<std::uint64_t>(n.low)};
    UInt128 quotient = 0;
    UInt128 remainder = 0;
    for (const std::uint64_t limb : limbs) {
        const UInt128 current = (remainder << 64) | limb;
        quotient = (quotient << 64) | (current / d);
        remainder = current % d;
    }
    return {quotient, remainder == 0};
}

// floor(x * 2^a / 10^b) for x below 2^68 whose result is below 2^80,
// without big numbers where the powers of five are small enough; false
// where they are not.
bool scaleFast(UInt128 x, long a, long b, ScaledWide& out) {
    const long twos = a - b;
    if (b <= 0) {
        if (-b > largestFivePower) return false;
        const UInt128 five = fives.power[-b];
        if (twos >= 0) {
            if (twos > 80) return false;
            out = {(x * five) << twos, true};
            return true;
        }
        if (twos <= -256) return false;
        out = shiftDown(multiply(x, five), static_cast<int>(-twos));
        return true;
    }
    if (b > largestSmallFivePower) return false;
    const auto five = static_cast<std::uint64_t>(fives.power[b]);
    if (twos >= 0) {
        if (twos > 180) return false;
        const UInt256 shifted = twos >= 128 ? UInt256{x << (twos - 128), 0}
                                : twos == 0 ? UInt256{0, x}
                                            : UInt256{x >> (128 - twos), x << twos};
        out = divide(shifted, five);
        return true;
    }
    if (twos <= -128) return false;
    const ScaledWide quotient = divide({0, x}, five);
    const int s = static_cast<int>(-twos);
    out = {quotient.floor >> s, quotient.exact && (quotient.floor & ((UInt128{1} << s) - 1)) == 0};
    return true;
}

// numerator / denominator made numerator * 2^twos / denominator, by a shift
// of one or the other.
void timesPowerOfTwo(mpz_class& numerator, mpz_class& denominator, long twos) {
    if (twos >= 0) {
        numerator <<= static_cast<mp_bitcnt_t>(twos);
    } else {
        denominator <<= static_cast<mp_bitcnt_t>(-twos);
    }
}

// floor(x * 2^a / 10^b) for each x, and whether it is exact.
void scale(const mpz_class* x, ScaledWide* out, int count, long a, long b) {
    mpz_class multiplier = 1;
    mpz_class divisor = 1;
    if (b >= 0) {
        divisor = powerOfFive(static_cast<unsigned long>(b));
    } else {
        multiplier = powerOfFive(static_cast<unsigned long>(-b));
    }
    timesPowerOfTwo(multiplier, divisor, a - b);
    mpz_class quotient;
    mpz_class remainder;
    for (int i = 0; i < count; ++i) {
        const mpz_class product = x[i] * multiplier;
        mpz_fdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), product.get_mpz_t(), divisor.get_mpz_t());
        out[i] = {toUInt128(quotient), remainder == 0};
    }
}

struct ShortDecimal {
    UInt128 digits;
    long exponent;
};

// The shortest decimal that reads back to a finite non-zero value, by exact
// arithmetic. In units of 2^(e - 2) the decimals that read back lie in
// [4m - 2, 4m + 2] (4m - 1 at the bottom of a binade), the ends included
// when m is even (an exact half goes to the even mantissa). A decimal at
// the scale 10^j is an integer count of 10^j in that interval; the coarsest
// scale that has one gives the fewest digits, and of its (at most two)
// integers the one nearest to the value.
// Where fast, the scaling is done in 128-bit arithmetic, otherwise (and
// always when fast is false) with big numbers.
ShortDecimal shortestDecimal(const Unpacked& value, bool fast) {
    const std::uint64_t m = value.mantissa;
    const long a = value.exponent - 2;
    const UInt128 four = UInt128{m} * 4;
    const UInt128 ends[3] = {four - (value.lowerCloser ? 1 : 2), four + 2, four * 2};
    const bool inclusive = m % 2 == 0;
    // A scale at which the interval is some 100 to 1000 units wide (the
    // estimate by logarithms may be one off): 10^base is far finer than the
    // coarsest scale, and the value stays below 2^80 units.
    const double width = value.lowerCloser ? 3.0 : 4.0;
    long base = static_cast<long>(std::floor(std::log10(width) + static_cast<double>(a) * 0.30102999566398120)) - 2;
    ScaledWide s[3];
    if (!(fast && scaleFast(ends[0], a, base, s[0]) && scaleFast(ends[1], a, base, s[1]) &&
          scaleFast(ends[2], a, base, s[2]))) {
        const mpz_class big[3] = {toMpz(ends[0]), toMpz(ends[1]), toMpz(ends[2])};
        scale(big, s, 3, a, base);
    }
    const auto lowest = [inclusive](ScaledWide end) { return end.floor + (inclusive && end.exact ? 0 : 1); };
    const auto highest = [inclusive](ScaledWide end) { return end.floor - (!inclusive && end.exact ? 1 : 0); };
    for (;;) {
        const ScaledWide lower = tenth(s[0]);
        const ScaledWide upper = tenth(s[1]);
        if (lowest(lower) > highest(upper)) break;
        s[0] = lower;
        s[1] = upper;
        s[2] = tenth(s[2]);
        ++base;
    }
    // s[2] is twice the value: its floor is odd from a half on.
    const UInt128 below = s[2].floor / 2;
    const bool half = (s[2].floor & 1) != 0;
    UInt128 digits = below + (half && (!s[2].exact || (below & 1) != 0) ? 1 : 0);
    if (digits < lowest(s[0])) digits = lowest(s[0]);
    if (digits > highest(s[1])) digits = highest(s[1]);
    for (TenthOf128 t = divideByTen(digits); t.remainder == 0; t = divideByTen(digits)) {
        digits = t.quotient;
        ++base;
    }
    return {digits, base};
}

void appendShortDecimal(bool negative, ShortDecimal decimal, std::string& out) {
    char text[48];
    char* end = text + sizeof text;
    char* first = end;
    // At most 21 digits: the last 19 from the remainder by 10^19, in 64 bits.
    constexpr std::uint64_t tenToThe19 = 10000000000000000000U;
    const auto high = static_cast<std::uint64_t>(decimal.digits / tenToThe19);
    auto low = static_cast<std::uint64_t>(decimal.digits % tenToThe19);
    for (int i = 0; i < 19 && (low != 0 || high != 0); ++i, low /= 10) *--first = static_cast<char>('0' + low % 10);
    for (std::uint64_t d = high; d != 0; d /= 10) *--first = static_cast<char>('0' + d % 10);
    char laidOut[decimalRoom];
    out.append(laidOut, layOutDecimal(negative, std::string_view(first, static_cast<std::size_t>(end - first)),
                                      decimal.exponent, laidOut));
}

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
    auto mantissa = static_cast<std::uint64_t>(toUInt128(quotient));
    const int direction = cmp(remainder * 2, denominator);
    const std::uint64_t largestMantissa = UINT64_MAX >> (64 - layout.precision);
    if (direction > 0 || (direction == 0 && (mantissa & 1) != 0)) {
        if (mantissa != largestMantissa) {
            ++mantissa;
        } else {
            // Rounded up into the next binade.
            mantissa = std::uint64_t{1} << (layout.precision - 1);
            ++e;
        }
    }
    if (e > layout.largestExponent) {
        packInfinity(format, negative, out);
        return;
    }
    packFinite(format, negative, mantissa, static_cast<int>(e), out);
}

// ---- reading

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

void packZero(IeeeFormat format, bool negative, unsigned char* out) { packFields(format, negative, 0, 0, out); }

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
    std::uint64_t mantissa;
    if (bits <= 64) {
        mantissa = static_cast<std::uint64_t>(wide) << (64 - bits);
        exponent -= 64 - bits;
    } else {
        const int shift = bits - 64;
        mantissa = static_cast<std::uint64_t>(wide >> shift);
        const UInt128 rest = wide & ((UInt128{1} << shift) - 1);
        const UInt128 half = UInt128{1} << (shift - 1);
        exponent += shift;
        if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) {
            if (++mantissa == 0) {
                mantissa = f80IntegerBit;
                ++exponent;
            }
        }
    }
    packFinite(IeeeFormat::f80, negative, mantissa, exponent, out);
    return true;
}

// The nearest value to a decimal whose shape is known, exactly; by 128-bit
// arithmetic where fast and it can be.
void nearestDecimal(IeeeFormat format, std::string_view text, const DecimalScan& shape, bool fast, unsigned char* out) {
    const Layout layout = layoutOf(format);
    if (shape.zero || shape.leading < layout.underflowPower) {
        packZero(format, shape.negative, out);
        return;
    }
    if (shape.leading > layout.overflowPower) {
        packInfinity(format, shape.negative, out);
        return;
    }
    // The significant digits, from the first that is not 0.
    std::size_t first = shape.digitsBegin;
    while (text[first] == '0' || text[first] == '.') ++first;
    std::size_t significant = 0;
    UInt128 small = 0;
    for (std::size_t i = first; i < shape.digitsEnd; ++i) {
        if (text[i] != '.' && ++significant <= 38) small = small * 10 + static_cast<unsigned>(text[i] - '0');
    }
    const std::int64_t q = shape.exponent;  // the value is the digits * 10^q
    if (fast && format == IeeeFormat::f80 && significant <= 38 && nearestF80Fast(shape.negative, small, q, out)) {
        return;
    }
    std::string digits;
    for (std::size_t i = first; i < shape.digitsEnd; ++i) {
        if (text[i] != '.') digits += text[i];
    }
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

}  // namespace

void appendShortestExact(IeeeFormat format, const unsigned char* bytes, std::string& out) {
    const Unpacked value = unpack(format, bytes);
    if (appendFixedText(format, value, bytes, out)) return;
    appendShortDecimal(value.negative, shortestDecimal(value, false), out);
}

namespace {

// ---- the shortest decimal of an f32 or f64 in machine words
//
// A value c * 2^q reads back from every decimal in its interval: from
// (c - 1/2) * 2^q to (c + 1/2) * 2^q, both ends included when c is even
// (an exact half goes to the even mantissa), the lower end (c - 1/4) * 2^q
// at the bottom of a binade. Counted in quarters of 2^q, the ends and the
// value are integers. Scaled by 10^-k, where 10^k is the largest power of
// ten at most the interval's width, the interval is 1 to 10 units wide: it
// holds one or two integers, of which the one nearest the value is taken
// (of two as near, the even one), unless it holds one multiple of ten,
// which has a digit fewer. The scaling is a product by 10^-k rounded up to
// 128 bits, its result rounded to odd: the comparisons with the ends then
// come out as exactly as they would with the exact product.

// 10^e for e from tenPowerLow to tenPowerHigh (every scale of an f32 or
// f64) as g = floor(10^e * 2^(127 - floor(log2 10^e))) + 1, so that
// 2^127 < g < 2^128.
struct TenPower {
    std::uint64_t high;
    std::uint64_t low;
};
constexpr int tenPowerLow = -292;
constexpr int tenPowerHigh = 326;

// floor(e * log2(10)), floor(e * log10(2)), floor(e * log10(2) + log10(3/4)):
// right for every e the formats give (and far beyond).
int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }
int floorLog10Pow2(int e) { return (e * 1262611) >> 22; }
int floorLog10ThreeQuartersPow2(int e) { return (e * 1262611 - 524031) >> 22; }

const TenPower* tenPowers() {
    // Made once, exactly, on the first use.
    static const std::vector<TenPower> table = [] {
        std::vector<TenPower> powers;
        for (int e = tenPowerLow; e <= tenPowerHigh; ++e) {
            const int shift = 127 - floorLog2Pow10(e);
            mpz_class numerator = e >= 0 ? power(10, static_cast<unsigned long>(e)) : mpz_class(1);
            mpz_class denominator = e >= 0 ? mpz_class(1) : power(10, static_cast<unsigned long>(-e));
            if (shift >= 0) {
                numerator <<= static_cast<mp_bitcnt_t>(shift);
            } else {
                denominator <<= static_cast<mp_bitcnt_t>(-shift);
            }
            const mpz_class g = numerator / denominator + 1;
            const UInt128 word = toUInt128(g);
            powers.push_back({static_cast<std::uint64_t>(word >> 64), static_cast<std::uint64_t>(word)});
        }
        return powers;
    }();
    return table.data();
}

// floor(g * x / 2^128), made odd when it is not exact.
std::uint64_t roundToOdd(const TenPower& g, std::uint64_t x) {
    const UInt128 low = UInt128{x} * g.low;
    const UInt128 high = UInt128{x} * g.high + (low >> 64);
    return static_cast<std::uint64_t>(high >> 64) | (static_cast<std::uint64_t>(high) > 1 ? 1 : 0);
}

// The digits and the power of ten of their last one.
struct ShortDigits {
    std::uint64_t digits;
    int exponent;
};

ShortDigits shortestOfBinary(std::uint64_t c, int q, bool lowerCloser) {
    const std::uint64_t outside = (c & 1) != 0 ? 1 : 0;  // the ends belong to the value when c is even
    const int k = lowerCloser ? floorLog10ThreeQuartersPow2(q) : floorLog10Pow2(q);
    const int h = q + floorLog2Pow10(-k) + 1;  // 1 to 4
    const TenPower& g = tenPowers()[-k - tenPowerLow];
    const std::uint64_t value = roundToOdd(g, (4 * c) << h);
    const std::uint64_t lowest = roundToOdd(g, (4 * c - (lowerCloser ? 1 : 2)) << h) + outside;
    const std::uint64_t highest = roundToOdd(g, (4 * c + 2) << h) - outside;
    const std::uint64_t s = value >> 2;
    if (s >= 10) {
        const std::uint64_t tens = s / 10;
        const bool belowInside = lowest <= 40 * tens;
        const bool aboveInside = 40 * tens + 40 <= highest;
        if (belowInside != aboveInside) return {tens + (aboveInside ? 1 : 0), k + 1};
    }
    const bool belowInside = lowest <= 4 * s;
    const bool aboveInside = 4 * s + 4 <= highest;
    if (belowInside != aboveInside) return {s + (aboveInside ? 1 : 0), k};
    const std::uint64_t middle = 4 * s + 2;
    return {s + (value > middle || (value == middle && (s & 1) != 0) ? 1 : 0), k};
}

// f32 and f64 laid out at out; nullptr for zeros, infinities and NaNs (the
// exponent field all 0 with nothing else, or all 1), which have their
// fixed texts.
char* layOutBinaryShortest(IeeeFormat format, const unsigned char* bytes, char* out) {
    std::uint64_t bits = 0;
    if (format == IeeeFormat::f32) {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        bits = word;
    } else {
        std::memcpy(&bits, bytes, sizeof bits);
    }
    const Layout layout = layoutOf(format);
    const int fractionBits = layout.precision - 1;
    const bool negative = (bits >> (8 * byteSize(format) - 1)) != 0;
    const auto biased = static_cast<int>((bits >> fractionBits) & infiniteBiased(format));
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << fractionBits) - 1);
    if (biased == static_cast<int>(infiniteBiased(format)) || (biased == 0 && fraction == 0)) return nullptr;
    const std::uint64_t c = biased == 0 ? fraction : fraction | std::uint64_t{1} << fractionBits;
    const int q = (biased == 0 ? 0 : biased - 1) + layout.smallestExponent;
    ShortDigits d = shortestOfBinary(c, q, fraction == 0 && biased > 1);
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    const int count = digitCount(d.digits);
    return layOutDigits(negative, count, d.exponent, out, [&d, count](char* at) { writeDigits(at, d.digits, count); });
}

}  // namespace

void appendShortest(IeeeFormat format, const unsigned char* bytes, std::string& out) {
    if (format == IeeeFormat::f80) {
        const Unpacked value = unpack(format, bytes);
        if (!appendFixedText(format, value, bytes, out)) {
            appendShortDecimal(value.negative, shortestDecimal(value, true), out);
        }
        return;
    }
    char laidOut[decimalRoom];
    if (const char* end = layOutBinaryShortest(format, bytes, laidOut)) {
        out.append(laidOut, static_cast<std::size_t>(end - laidOut));
    } else {
        appendFixedText(format, unpack(format, bytes), bytes, out);
    }
}

char* writeShortest(IeeeFormat format, const unsigned char* bytes, char* out) {
    static_assert(decimalRoom <= shortestRoom);
    if (format != IeeeFormat::f80) {
        if (char* end = layOutBinaryShortest(format, bytes, out)) return end;
    }
    thread_local std::string text;  // its room kept from call to call
    text.clear();
    appendShortest(format, bytes, text);
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

bool parseNearestExact(IeeeFormat format, std::string_view text, unsigned char* out) {
    bool ok = false;
    if (parseSpecial(format, text, out, ok)) return ok;
    DecimalScan shape;
    if (scanDecimal(text, shape) != DecimalFault::none) return false;
    nearestDecimal(format, text, shape, false, out);
    return true;
}

bool parseNearest(IeeeFormat format, std::string_view text, unsigned char* out) {
    bool ok = false;
    if (parseSpecial(format, text, out, ok)) return ok;
    DecimalScan shape;
    if (scanDecimal(text, shape) != DecimalFault::none) return false;
    if (format == IeeeFormat::f80) {
        nearestDecimal(format, text, shape, true, out);
        return true;
    }
    const bool read = format == IeeeFormat::f32 ? parseWithLibrary<float>(format, text, shape, out)
                                                : parseWithLibrary<double>(format, text, shape, out);
    if (!read) nearestDecimal(format, text, shape, false, out);
    return true;
}

bool isInfinity(IeeeFormat format, const unsigned char* bytes) {
    // Every bit of the exponent set, and of the mantissa only f80's integer bit.
    if (format == IeeeFormat::f80) {
        return (loadLittleEndian(bytes + 8, 2) & 0x7FFF) == 0x7FFF && loadLittleEndian(bytes, 8) == f80IntegerBit;
    }
    const std::size_t size = byteSize(format);
    const std::uint64_t magnitude = loadLittleEndian(bytes, size) & ~(std::uint64_t{1} << (8 * size - 1));
    return magnitude == (std::uint64_t{infiniteBiased(format)} << (layoutOf(format).precision - 1));
}

bool isExactDouble(IeeeFormat format, const unsigned char* bytes) {
    const Unpacked value = unpack(format, bytes);
    if (format != IeeeFormat::f80 || value.kind != Kind::finite) return value.kind != Kind::raw;
    // mantissa * 2^exponent: a double's when its significant bits number at
    // most 53 and its lowest one is no smaller than a double's subnormal
    // unit, with the highest below a double's largest power.
    const Layout f64 = layoutOf(IeeeFormat::f64);
    const int lowest = std::countr_zero(value.mantissa);
    const int highest = 63 - std::countl_zero(value.mantissa);
    const long top = static_cast<long>(value.exponent) + highest;
    const long bottom = static_cast<long>(value.exponent) + lowest;
    return highest - lowest < f64.precision && bottom >= f64.smallestExponent &&
           top < f64.largestExponent + f64.precision;
}

std::string largestFinite(IeeeFormat format) {
    const Layout layout = layoutOf(format);
    unsigned char bytes[byteSize(IeeeFormat::f80)];
    const std::uint64_t all = layout.precision == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << layout.precision) - 1;
    packFinite(format, false, all, layout.largestExponent, bytes);
    std::string text;
    appendShortest(format, bytes, text);
    return text;
}

bool sameValue(IeeeFormat format, const unsigned char* a, const unsigned char* b) {
    const Unpacked first = unpack(format, a);
    const Unpacked second = unpack(format, b);
    if (first.kind == Kind::nan && second.kind == Kind::nan) return first.negative == second.negative;
    return std::memcmp(a, b, byteSize(format)) == 0;
}

}  // namespace real48tool

#include "real48.h"

#include <array>
#include <bit>
#include <utility>

#include "frame.h"

namespace runtime {

namespace {

constexpr std::uint64_t guardedLimit = std::uint64_t{1} << 48;
constexpr std::uint64_t guardedTopBit = std::uint64_t{1} << 47;

// A value in working form: exponent 0 stands for zero.
struct Working {
    bool sign;
    int exponent;
    std::uint64_t mantissa;  // 40 bits, top bit set
};

constexpr Working unpack(const Real48& value) {
    const RealParts parts = splitReal(value);
    return {parts.sign, parts.exponent, parts.mantissa};
}

// Steps 1 to 3 of the rounding: half a unit of the last bit added, and the
// carry out of a mantissa of all ones.
constexpr Working round(bool sign, int exponent, std::uint64_t t) {
    t += 128;
    if (t >= guardedLimit) {
        t = guardedTopBit;
        ++exponent;
    }
    return {sign, exponent, t >> 8};
}

// Steps 4 to 6: the range check and the packing.
constexpr PackResult packChecked(const Working& w) {
    if (w.exponent <= 0) return {Real48{}, false};
    if (w.exponent >= 256) return {Real48{}, true};
    return {packReal(w.sign, static_cast<std::uint8_t>(w.exponent), w.mantissa), false};
}

// Both operands non-zero; the result unrounded-checked.
constexpr Working multiplyWorking(const Working& a, const Working& b) {
    const UInt128 product = UInt128{a.mantissa} * b.mantissa;
    std::uint64_t t = static_cast<std::uint64_t>(product >> 32);
    int exponent = a.exponent + b.exponent - 128;
    if ((t & guardedTopBit) == 0) {
        t <<= 1;
        --exponent;
    }
    return round(a.sign != b.sign, exponent, t);
}

constexpr Working timesTenWorking(const Working& x) {
    std::uint64_t t = (x.mantissa << 8) + (x.mantissa << 6);
    int exponent = x.exponent;
    if (t >= guardedLimit) {
        t >>= 1;
        ++exponent;
    }
    return round(false, exponent + 3, t);
}

// (dividend << 41) / divisor, exactly. An estimate through the divisor's
// reciprocal in double precision is off by at most one; the remainder
// corrects it, which is far quicker than a 128-bit division.
std::uint64_t shiftedQuotient(std::uint64_t dividend, std::uint64_t divisor, double reciprocal) {
    const UInt128 numerator = UInt128{dividend} << 41;
    auto quotient = static_cast<std::uint64_t>(static_cast<double>(dividend) * reciprocal * 0x1p41);
    UInt128 product = UInt128{quotient} * divisor;
    while (product > numerator) {
        --quotient;
        product -= divisor;
    }
    while (numerator - product >= divisor) {
        ++quotient;
        product += divisor;
    }
    return quotient;
}

// x non-zero or zero, y never zero; the result unchecked.
Working divideWorking(const Working& x, const Working& y, double reciprocal) {
    const std::uint64_t quotient = shiftedQuotient(x.mantissa, y.mantissa, reciprocal);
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
    return {x.sign != y.sign, exponent, mantissa};
}

// 10^a as the scaling builds it: the nearest 10^(4i) from the table, then
// timesTen for the rest. For a = 22 this is one unit below the nearest
// value, for 30 and 35 one unit above; the digits depend on exactly this.
struct BuiltPower {
    Working value;
    double reciprocal;
};

constexpr BuiltPower buildPower(int a) {
    Working power = unpack(powersOfTen[a / 4]);
    for (int i = 0; i < a % 4; ++i) power = timesTenWorking(power);
    return {power, 1.0 / static_cast<double>(power.mantissa)};
}

template <std::size_t... A>
constexpr auto buildPowers(std::index_sequence<A...>) {
    return std::array<BuiltPower, sizeof...(A)>{buildPower(static_cast<int>(A))...};
}

constexpr auto builtPowers = buildPowers(std::make_index_sequence<39>{});

Working scaleWorking(const Working& x, int n) {
    const BuiltPower& power = builtPowers[static_cast<std::size_t>(n < 0 ? -n : n)];
    return n >= 0 ? multiplyWorking(x, power.value) : divideWorking(x, power.value, power.reciprocal);
}

// Two digits of every number below 100.
constexpr auto digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();


}  // namespace

PackResult roundAndPack(bool sign, int exponent, std::uint64_t t) { return packChecked(round(sign, exponent, t)); }

Real48 realFromInteger(std::int32_t value) {
    if (value == 0) return Real48{};
    const bool sign = value < 0;
    const std::uint32_t magnitude = sign ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const int shifts = std::countl_zero(magnitude);
    const std::uint64_t mantissa = std::uint64_t{magnitude << shifts} << 8;
    return packReal(sign, static_cast<std::uint8_t>(160 - shifts), mantissa);
}

PackResult realProduct(Real48 left, Real48 right) {
    if (left.bytes[0] == 0 || right.bytes[0] == 0) return {Real48{}, false};
    return packChecked(multiplyWorking(unpack(left), unpack(right)));
}

[[gnu::noinline]] Real48 realMultiply(Real48 left, Real48 right) {
    const PackResult product = realProduct(left, right);
    if (product.overflow) runError(floatingPointOverflowError, RUNTIME_CALLER_LOCATION());
    return product.value;
}

PackResult realDivide(Real48 dividend, Real48 divisor) {
    if (dividend.bytes[0] == 0) return {Real48{}, false};
    const Working y = unpack(divisor);
    return packChecked(divideWorking(unpack(dividend), y, 1.0 / static_cast<double>(y.mantissa)));
}

Real48 timesTen(Real48 value) {
    if (value.bytes[0] == 0) return value;
    return packChecked(timesTenWorking(unpack(value))).value;
}

Real48 scaleByPowerOfTen(Real48 value, int n) {
    if (value.bytes[0] == 0) return Real48{};
    return packChecked(scaleWorking(unpack(value), n)).value;
}

namespace {

// The first part of the conversion: the twelve digits of y, the magnitude
// scaled into 1 <= y < 10, as one integer below 10^12, with y and K.
struct Twelve {
    std::uint64_t digits;
    int exponent;
    Working scaled;
};

Twelve twelveDigits(const Real48& value) {
    const int e = value.bytes[0];
    if (e == 0) return {0, 0, {false, 0, 0}};
    Working magnitude = unpack(value);
    magnitude.sign = false;
    // floor(log10(2) * binary exponent), close enough that one step of ten
    // corrects it; the right shift of a negative number rounds down.
    int estimate = ((e - 128) * 77 + 5) >> 8;
    if (estimate == -39) estimate = -38;
    Working y = scaleWorking(magnitude, -estimate);
    if (y.exponent < 129) {
        y = timesTenWorking(y);
        --estimate;
    }
    // y as a fixed-point number with 44 fraction bits; its twelve digits are
    // those of floor(y * 10^11), exactly.
    const std::uint64_t fixed = (y.mantissa << 8) >> (132 - y.exponent);
    return {static_cast<std::uint64_t>((UInt128{fixed} * 100'000'000'000u) >> 44), estimate, y};
}

// The count digits of a number below 10^count, leading zeros included.
void writeDigits(char* target, std::uint64_t value, int count) {
    for (int i = count; i >= 2; i -= 2) {
        const char* pair = &digitPairs[2 * (value % 100)];
        target[i - 1] = pair[1];
        target[i - 2] = pair[0];
        value /= 100;
    }
    if ((count & 1) != 0) target[0] = static_cast<char>('0' + value);
}

}  // namespace

LeadingDigits leadingDigits(Real48 value) {
    const Twelve twelve = twelveDigits(value);
    LeadingDigits result{};
    writeDigits(result.digits, twelve.digits, 12);
    result.exponent = static_cast<std::int16_t>(twelve.exponent);
    if (twelve.scaled.exponent != 0) {
        result.scaled = packReal(false, static_cast<std::uint8_t>(twelve.scaled.exponent), twelve.scaled.mantissa);
    }
    return result;
}

// The second part: keep the digits asked for and round at the next one; a
// carry that runs through trailing nines leaves them out of D.
void realToDigits(Real48 value, std::int16_t precision, DecimalDigits& result) {
    const Twelve twelve = twelveDigits(value);
    char digits[12];
    writeDigits(digits, twelve.digits, 12);
    result.exponent = static_cast<std::int16_t>(twelve.exponent);
    int keep = precision < 0 ? -precision : precision + twelve.exponent + 1;
    if (keep >= 12) keep = 11;
    int count = keep < 0 ? 0 : keep;
    for (int i = 0; i < 11; ++i) result.digits[i] = i < count ? digits[i] : '0';
    result.count = static_cast<std::uint8_t>(count);
    // Nothing is rounded when no digit is kept before the first one.
    if (keep < 0 || digits[keep] < '5') return;
    while (count > 0 && result.digits[count - 1] == '9') result.digits[--count] = '0';
    if (count > 0) {
        ++result.digits[count - 1];
    } else {
        // The carry passed the first digit, or D was empty.
        result.digits[0] = '1';
        count = 1;
        ++result.exponent;
    }
    result.count = static_cast<std::uint8_t>(count);
}

}  // namespace runtime

#include "real48.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "frame.h"
#include "internal/real48_arithmetic.h"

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

// The rounding, the one place where it happens: half a unit of the last bit
// is added to the guard bits, and a mantissa of all ones carries into the
// exponent. Range checks come after, in packChecked.
constexpr Working round(bool sign, int exponent, std::uint64_t t) {
    t += 128;
    if (t >= guardedLimit) {
        t = guardedTopBit;
        ++exponent;
    }
    return {sign, exponent, t >> 8};
}

// A result made in one register: the six bytes, then the overflow flag.
PackResult resultOfWord(std::uint64_t word, bool overflow) {
    static_assert(sizeof(PackResult) == 8 && offsetof(PackResult, overflow) == 6);
    return std::bit_cast<PackResult>(word | std::uint64_t{overflow} << 48);
}

// The range check and the packing: too small is zero, too large overflows.
PackResult packChecked(const Working& w) {
    if (w.exponent <= 0) return resultOfWord(0, false);
    if (w.exponent >= 256) return resultOfWord(0, true);
    return resultOfWord(packWord(w.sign, static_cast<std::uint8_t>(w.exponent), w.mantissa), false);
}

// Both operands non-zero; the result rounded, its range not yet checked.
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
    const Working a = unpack(left);
    const Working b = unpack(right);
    if (a.exponent == 0 || b.exponent == 0) return resultOfWord(0, false);
    return packChecked(multiplyWorking(a, b));
}

[[gnu::noinline]] Real48 realMultiply(Real48 left, Real48 right) {
    const PackResult product = realProduct(left, right);
    if (product.overflow) runError(floatingPointOverflowError, RUNTIME_CALLER_LOCATION());
    return product.value;
}

PackResult realDivide(Real48 dividend, Real48 divisor) {
    const Working x = unpack(dividend);
    if (x.exponent == 0) return resultOfWord(0, false);
    const Working y = unpack(divisor);
    return packChecked(divideWorking(x, y, 1.0 / static_cast<double>(y.mantissa)));
}

PackResult timesTen(Real48 value) {
    const Working x = unpack(value);
    if (x.exponent == 0) return {value, false, 0};
    return packChecked(timesTenWorking(x));
}

PackResult scaleByPowerOfTen(Real48 value, int n) {
    constexpr int largestStep = static_cast<int>(builtPowers.size()) - 1;
    Working x = unpack(value);
    if (x.exponent == 0) return resultOfWord(0, false);
    for (;;) {
        const int step = n > largestStep ? largestStep : n < -largestStep ? -largestStep : n;
        const PackResult result = packChecked(scaleWorking(x, step));
        n -= step;
        if (n == 0 || result.overflow || result.value.bytes[0] == 0) return result;
        x = unpack(result.value);
    }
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
    Working magnitude = unpack(value);
    const int e = magnitude.exponent;
    if (e == 0) return {0, 0, {false, 0, 0}};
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

// The digits of a number below 10^8 (below 10^4), as characters in one word,
// the first digit in the lowest byte. Each step splits every lane of the
// word in two at once: into hundreds and the rest, then into tens and units.
constexpr std::uint64_t eightDigits(std::uint64_t value) {
    std::uint64_t lanes = value / 10'000 | (value % 10'000) << 32;
    const std::uint64_t hundreds = ((lanes * 5243) >> 19) & 0x0000'007F'0000'007F;
    lanes = hundreds | (lanes - 100 * hundreds) << 16;
    const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F'000F'000F'000F;
    lanes = tens | (lanes - 10 * tens) << 8;
    return lanes | 0x3030'3030'3030'3030;
}

constexpr std::uint32_t fourDigits(std::uint32_t value) {
    const std::uint32_t hundreds = (value * 5243) >> 19;
    std::uint32_t lanes = hundreds | (value - 100 * hundreds) << 16;
    const std::uint32_t tens = ((lanes * 103) >> 10) & 0x000F'000F;
    lanes = tens | (lanes - 10 * tens) << 8;
    return lanes | 0x3030'3030;
}
static_assert(eightDigits(12345678) == 0x3837'3635'3433'3231 && fourDigits(907) == 0x3730'3930);

// The twelve digits as two words: the first eight, and the last four.
struct DigitWords {
    std::uint64_t first;
    std::uint32_t last;

    explicit DigitWords(std::uint64_t twelve)
        : first(eightDigits(twelve / 10'000)), last(fourDigits(static_cast<std::uint32_t>(twelve % 10'000))) {}
};

// 10^k, and a division by it through a multiplication: for the numbers
// below 2^64 / 10 that occur here, the estimate is exact or one too large.
struct DecimalDivisor {
    std::uint64_t value;
    std::uint64_t reciprocal;  // ceil(2^64 / value), 0 for 1

    std::uint64_t divide(std::uint64_t n) const {
        if (reciprocal == 0) return n;
        std::uint64_t quotient = static_cast<std::uint64_t>((UInt128{n} * reciprocal) >> 64);
        if (quotient * value > n) --quotient;
        return quotient;
    }
};

constexpr auto decimalDivisors = [] {
    std::array<DecimalDivisor, 13> divisors{};
    std::uint64_t value = 1;
    for (std::size_t k = 0; k < divisors.size(); ++k, value *= 10) {
        divisors[k] = {value, k == 0 ? 0 : static_cast<std::uint64_t>((UInt128{1} << 64) / value) + 1};
    }
    return divisors;
}();

}  // namespace

LeadingDigits leadingDigits(Real48 value) {
    const Twelve twelve = twelveDigits(value);
    const DigitWords words(twelve.digits);
    LeadingDigits result{};
    std::memcpy(result.digits, &words.first, 8);
    std::memcpy(result.digits + 8, &words.last, 4);
    result.exponent = static_cast<std::int16_t>(twelve.exponent);
    if (twelve.scaled.exponent != 0) {
        result.scaled = packReal(false, static_cast<std::uint8_t>(twelve.scaled.exponent), twelve.scaled.mantissa);
    }
    return result;
}

// The second part: keep the digits asked for and round at the next one; a
// carry that runs through trailing nines leaves them out of D.
void realToDigits(const Real48& value, std::int16_t precision, DecimalDigits& result) {
    const Twelve twelve = twelveDigits(value);
    int exponent = twelve.exponent;
    int keep = precision < 0 ? -precision : precision + exponent + 1;
    if (keep >= 12) keep = 11;
    std::uint64_t kept = 0;
    int count = 0;
    // Nothing is kept or rounded when no digit is kept before the first one.
    if (keep >= 0) {
        const DecimalDivisor& dropped = decimalDivisors[static_cast<std::size_t>(12 - keep)];
        kept = dropped.divide(twelve.digits);
        count = keep;
        // The first digit left out decides: 5 or more rounds the kept ones up.
        if (twelve.digits - kept * dropped.value >= 5 * decimalDivisors[static_cast<std::size_t>(11 - keep)].value) {
            ++kept;
            if (kept == decimalDivisors[static_cast<std::size_t>(keep)].value) {
                // The carry passed the first digit, or D was empty.
                kept = 1;
                count = 1;
                ++exponent;
            } else {
                while (kept % 10 == 0) {  // the nines that the carry removed
                    kept /= 10;
                    --count;
                }
            }
        }
    }
    // D, then "0" to its end: the first eight digits as one word, the other
    // three one by one, each field stored on its own.
    const DigitWords words(kept * decimalDivisors[static_cast<std::size_t>(12 - count)].value);
    std::memcpy(result.digits, &words.first, 8);
    result.digits[8] = static_cast<char>(words.last);
    result.digits[9] = static_cast<char>(words.last >> 8);
    result.digits[10] = static_cast<char>(words.last >> 16);
    result.count = static_cast<std::uint8_t>(count);
    result.exponent = static_cast<std::int16_t>(exponent);
}

}  // namespace runtime

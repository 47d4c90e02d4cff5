#include "real48.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "runtime/internal/digit_characters.h"
#include "runtime/internal/frame.h"
#include "runtime/internal/real48_arithmetic.h"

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

// Both operands non-zero: the top 48 bits of the exact product, rounded
// and checked by roundAndPackWord.
constexpr std::uint64_t multiplyWorking(const Working& a, const Working& b) {
    const UInt128 product = UInt128{a.mantissa} * b.mantissa;
    std::uint64_t t = static_cast<std::uint64_t>(product >> 32);
    int exponent = a.exponent + b.exponent - 128;
    if ((t & guardedTopBit) == 0) {
        t <<= 1;
        --exponent;
    }
    return roundAndPackWord(a.sign != b.sign, exponent, t);
}

constexpr Working timesTenWorking(const Working& x) {
    std::uint64_t t = (x.mantissa << 8) + (x.mantissa << 6);
    int exponent = x.exponent;
    if (t >= guardedLimit) {
        t >>= 1;
        ++exponent;
    }
    const std::uint64_t mantissa = roundGuarded(t, exponent);
    return {false, exponent + 3, mantissa};
}

// 10^a as the conversion scales by it: the nearest 10^(4i) from the table,
// then times ten for the rest, each step rounded. For a = 22 this is one
// unit below the nearest value, for 30 and 35 one unit above; the digits
// depend on exactly this.
constexpr Working builtPower(int a) {
    Working power = unpack(powersOfTen[a / 4]);
    for (int i = 0; i < a % 4; ++i) power = timesTenWorking(power);
    return power;
}

// The factor C of the scaling by 10^-K, made from the built power P.
constexpr Scaling scalingFor(int estimate) {
    const int n = -estimate;
    const Working power = builtPower(n < 0 ? -n : n);
    const UInt128 factor = n >= 0 ? UInt128{power.mantissa} << 42 : ((UInt128{1} << 121) - 1) / power.mantissa + 1;
    return {static_cast<std::uint64_t>(factor), static_cast<std::uint32_t>(factor >> 64),
            n >= 0 ? power.exponent - 129 : 128 - power.exponent};
}

template <std::size_t... K>
constexpr auto buildScalings(std::index_sequence<K...>) {
    return std::array<Scaling, sizeof...(K)>{scalingFor(static_cast<int>(K) + leastEstimate)...};
}

static_assert(estimateOf(1) == leastEstimate && estimateOf(255) == greatestEstimate);

}  // namespace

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
    return resultOfWord(a.exponent == 0 || b.exponent == 0 ? zeroWord : multiplyWorking(a, b));
}

// Never inlined: the location of run-time error 205 is the return address
// of the program's call, which only a call of its own has.
[[gnu::noinline]] Real48 realMultiply(Real48 left, Real48 right) {
    const PackResult product = realProduct(left, right);
    if (product.overflow) runError(floatingPointOverflowError, RUNTIME_CALLER_LOCATION());
    return product.value;
}

constexpr std::array<Scaling, greatestEstimate - leastEstimate + 1> estimateScalings =
    buildScalings(std::make_index_sequence<greatestEstimate - leastEstimate + 1>{});

constexpr std::array<std::uint8_t, 256> estimateIndexes = [] {
    std::array<std::uint8_t, 256> indexes{};
    for (int e = 1; e < 256; ++e) {
        indexes[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(2 * (estimateOf(e) - leastEstimate));
    }
    return indexes;
}();

namespace {

// Steps 6 and 7 of the first part: the twelve digits of y as one integer
// below 10^12, those of floor(y * 10^11), exactly. Nothing is rounded here.
struct Twelve {
    std::uint64_t digits;
    int exponent;
};

Twelve twelveDigits(const ScaledValue& scaled) {
    const auto twelve = static_cast<std::uint64_t>((UInt128{scaled.fixed()} * 100'000'000'000u) >> 42);
    return {twelve, scaled.estimate};
}

// 10^k, and a division by it through a multiplication: for the numbers
// below 2^64 / 10 that occur here, the estimate is exact or one too large.
struct DecimalDivisor {
    std::uint64_t value;
    std::uint64_t reciprocal;  // ceil(2^64 / value); k of 1 or more

    std::uint64_t divide(std::uint64_t n) const {
        const auto quotient = static_cast<std::uint64_t>((UInt128{n} * reciprocal) >> 64);
        return quotient - static_cast<std::uint64_t>(quotient * value > n);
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

// The second part, where the digits are rounded: keep the digits asked for
// (Steps 1 to 4) and round at the first one left out (Steps 5 and 6). D and
// the zeros after it come as one 11-digit number; no branch depends on the
// digits. At -11, the programs' precision, elevenDigitParts does all of it
// but in a build for size.
DigitWord keepDigits(const ScaledValue& scaled, int precision) {
    const Twelve twelve = twelveDigits(scaled);
    int keep = precision < 0 ? -precision : precision + twelve.exponent + 1;
    if (keep >= 12) keep = 11;
    // Nothing is kept or rounded when no digit is kept before the first one.
    if (keep < 0) return {0, twelve.exponent, 0, false};
    const DecimalDivisor& dropped = decimalDivisors[static_cast<std::size_t>(12 - keep)];
    const std::uint64_t place = decimalDivisors[static_cast<std::size_t>(11 - keep)].value;
    const std::uint64_t kept = dropped.divide(twelve.digits);
    // The first digit left out decides: 5 or more rounds the kept ones up.
    const bool up = twelve.digits - kept * dropped.value >= 5 * place;
    const std::uint64_t padded = (kept + up) * place;
    // The carry passed the first digit, or D was empty: D is "1".
    const bool beyond = padded == 100'000'000'000u;
    return {beyond ? 10'000'000'000u : padded, twelve.exponent + beyond, keep, up};
}

// The characters of D and the "0"s after it, with E, the count of digits
// kept and whether the rounding went up. At -11 the characters come from
// the two parts of the eleven digits, never put together into one number;
// a build for size takes the way of the other precisions there too.
struct KeptCharacters {
    ElevenCharacters characters;
    int exponent;
    int keep;
    bool up;
};

KeptCharacters keptCharacters(const Real48& value, int precision) {
    const ScaledValue scaled = scaledValue(wordOf(value));
    if (precision == -11 && !builtForSize) {
        const ElevenDigitParts parts = settled(elevenDigitParts(scaled));
        return {elevenCharacters(elevenDigitCharacters(static_cast<std::uint32_t>(parts.high),
                                                       static_cast<std::uint32_t>(parts.low))),
                parts.estimate, 11, parts.up};
    }
    const DigitWord kept = keepDigits(scaled, precision);
    return {elevenCharacters(kept.digits), kept.exponent, kept.keep, kept.up};
}

}  // namespace

void realToDigits(const Real48& value, std::int16_t precision, DecimalDigits& result) {
    const KeptCharacters kept = keptCharacters(value, precision);
    const ElevenCharacters& characters = kept.characters;
    // After a rounding up, D ends at its last digit that is not "0": the
    // carry took the nines after it away.
    const std::uint32_t lastNotZero = (characters.last ^ 0x30'3030) & 0xFF'FFFF;
    const std::uint64_t firstNotZero = characters.first ^ 0x3030'3030'3030'3030;
    const int significant =
        lastNotZero != 0 ? 12 - std::countl_zero(lastNotZero) / 8 : 8 - std::countl_zero(firstNotZero | 1) / 8;
    // D, then "0" to its end: the first eight digits as one word, the other
    // three one by one, each field stored on its own.
    std::memcpy(result.digits, &characters.first, 8);
    result.digits[8] = static_cast<char>(characters.last);
    result.digits[9] = static_cast<char>(characters.last >> 8);
    result.digits[10] = static_cast<char>(characters.last >> 16);
    // A mask, not a choice, which the compiler makes a branch on up,
    // mispredicted on values that come as they will.
    result.count = static_cast<std::uint8_t>(kept.keep + ((significant - kept.keep) & -static_cast<int>(kept.up)));
    result.exponent = static_cast<std::int16_t>(kept.exponent);
}

}  // namespace runtime

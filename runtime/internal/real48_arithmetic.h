// The arithmetic inside Real48: the split into fields and the packing, the
// powers of ten, the product that does not raise, and the conversion to
// digits in the fused form that the library runs. Used by the library, its
// tests and tools; not installed.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "runtime/real48.h"

namespace runtime {

__extension__ using UInt128 = unsigned __int128;

inline constexpr std::uint64_t hiddenBit = std::uint64_t{1} << 39;
inline constexpr std::uint64_t mantissaLimit = std::uint64_t{1} << 40;

// A Real48 split into its fields; mantissa includes the hidden bit and has
// no meaning when exponent is 0.
struct RealParts {
    bool sign;
    std::uint8_t exponent;
    std::uint64_t mantissa;
};

// The six bytes as one 48-bit word, byte 0 lowest: splitting and packing go
// through it in registers, never byte by byte through memory.
struct [[gnu::packed]] SixBytes {
    std::uint32_t low;
    std::uint16_t high;
};
static_assert(sizeof(SixBytes) == sizeof(Real48) && std::endian::native == std::endian::little);

constexpr std::uint64_t wordOf(const Real48& value) {
    const auto six = std::bit_cast<SixBytes>(value);
    return six.low | (std::uint64_t{six.high} << 32);
}

constexpr RealParts splitReal(const Real48& value) {
    const std::uint64_t word = wordOf(value);
    return {(word >> 47) != 0, static_cast<std::uint8_t>(word), hiddenBit | ((word >> 8) & (hiddenBit - 1))};
}

// exponent 1 to 255; mantissa's low 39 bits are stored.
constexpr std::uint64_t packWord(bool sign, std::uint8_t exponent, std::uint64_t mantissa) {
    return exponent | ((mantissa & (hiddenBit - 1)) << 8) | (sign ? std::uint64_t{1} << 47 : 0);
}

constexpr Real48 realOfWord(std::uint64_t word) {
    if (std::is_constant_evaluated()) {
        return std::bit_cast<Real48>(
            SixBytes{static_cast<std::uint32_t>(word), static_cast<std::uint16_t>(word >> 32)});
    }
    Real48 value;
    __builtin_memcpy(value.bytes, &word, sizeof value.bytes);  // one register, no trip through memory
    return value;
}

constexpr Real48 packReal(bool sign, std::uint8_t exponent, std::uint64_t mantissa) {
    return realOfWord(packWord(sign, exponent, mantissa));
}

// The number of significant bits of a value, 0 for 0.
constexpr int bitLength(UInt128 value) {
    const auto high = static_cast<std::uint64_t>(value >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(value));
}

// A rounded result: a value, or an overflow. The spare byte makes it one
// machine word, built and returned in one register: without it the product
// takes markedly longer in bench/real48_benchmark.cpp.
struct PackResult {
    Real48 value;
    bool overflow;
    std::uint8_t spare;
};

// A result from one word: the six bytes, then the overflow flag. Each
// result is one constant word or a packed value, never a flag stored on
// its own: a byte stored into the word and the word loaded back whole
// would stall the product's return.
constexpr PackResult resultOfWord(std::uint64_t word) {
    static_assert(sizeof(PackResult) == 8 && offsetof(PackResult, overflow) == 6);
    return std::bit_cast<PackResult>(word);
}

inline constexpr std::uint64_t zeroWord = 0;
inline constexpr std::uint64_t overflowWord = std::uint64_t{1} << 48;

// The one rounding to 40 bits. T is 48 bits with its top bit set: the
// mantissa and 8 guard bits below it. Half a unit of the last bit is added
// at the guard bits, so that the first of them decides and an exact half
// goes away from zero; a mantissa of all ones carries into the exponent,
// which is raised by one, the mantissa then 2^39. The result is the
// rounded mantissa, 40 bits with the top one set. (T is made 2^47 on a
// carry and shifted after: the compiler then folds the shift into the
// packing, and a product takes markedly fewer instructions.)
constexpr std::uint64_t roundGuarded(std::uint64_t t, int& exponent) {
    t += 128;
    if (t >= std::uint64_t{1} << 48) {
        t = std::uint64_t{1} << 47;
        ++exponent;
    }
    return t >> 8;
}

// roundAndPackWord: T (as for roundGuarded) with the working exponent E, the
// value (-1)^sign * T * 2^(E - 176), rounded, then its range: a working
// exponent of 0 or less after the rounding is zero, six zero bytes, one of
// 256 or more an overflow. As one word (resultOfWord's), which a caller
// turns into its PackResult once, at its return.
constexpr std::uint64_t roundAndPackWord(bool sign, int exponent, std::uint64_t t) {
    const std::uint64_t mantissa = roundGuarded(t, exponent);
    if (exponent <= 0) return zeroWord;
    if (exponent >= 256) return overflowWord;
    return packWord(sign, static_cast<std::uint8_t>(exponent), mantissa);
}

// The Real48 nearest to (-1)^sign * n * 2^scale, by roundAndPackWord. n is
// the exact integer, or its floor at this scale with at least 41
// significant bits: only the first bit below the 40 kept decides, so what
// a floor leaves out never matters. A working exponent far out of the
// range is zero or an overflow as one just outside it is.
constexpr PackResult nearestReal(bool sign, UInt128 n, long scale) {
    if (n == 0) return resultOfWord(zeroWord);
    const int bits = bitLength(n);
    const auto t = static_cast<std::uint64_t>(bits >= 48 ? n >> (bits - 48) : n << (48 - bits));
    const long exponent = 128 + bits + scale;
    // The carry of the rounding adds at most 1.
    if (exponent < 0) return resultOfWord(zeroWord);
    if (exponent > 256) return resultOfWord(overflowWord);
    return resultOfWord(roundAndPackWord(sign, static_cast<int>(exponent), t));
}

constexpr UInt128 powerOfTenInteger(int n) {
    UInt128 value = 1;
    for (int i = 0; i < n; ++i) value *= 10;
    return value;
}

// Entry i is the Real48 nearest to 10^(4i).
inline constexpr Real48 powersOfTen[10] = {
    nearestReal(false, powerOfTenInteger(0), 0).value,  nearestReal(false, powerOfTenInteger(4), 0).value,
    nearestReal(false, powerOfTenInteger(8), 0).value,  nearestReal(false, powerOfTenInteger(12), 0).value,
    nearestReal(false, powerOfTenInteger(16), 0).value, nearestReal(false, powerOfTenInteger(20), 0).value,
    nearestReal(false, powerOfTenInteger(24), 0).value, nearestReal(false, powerOfTenInteger(28), 0).value,
    nearestReal(false, powerOfTenInteger(32), 0).value, nearestReal(false, powerOfTenInteger(36), 0).value,
};
static_assert(powersOfTen[1] == Real48{{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}});
static_assert(powersOfTen[9] == Real48{{0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40}});

// The product rounded to 40 bits, or its overflow, without raising
// anything: realMultiply's own arithmetic, for the tools as for it.
PackResult realProduct(Real48 left, Real48 right);

// What the conversion does for one exponent byte e, made at compile time
// for each estimate K of the decimal exponent: the scaling by 10^-K, the built
// power P folded into one factor C of up to 82 bits. For a multiplication C
// is P * 2^42. For a division C is ceil(2^121 / P): M * C / 2^80 then lies
// above M * 2^41 / P by less than 2^-40, less than the least distance 1 / P
// from it to the next integer, so its floor is the quotient exactly. Either
// way floor(M * C / 2^80) is the exact result with 41 or 42 bits, and its
// first bit below the 40 kept rounds it as the operation would.
struct Scaling {
    std::uint64_t factorLow;    // C mod 2^64
    std::uint32_t factorHigh;   // C / 2^64, below 2^18
    std::int32_t exponentBase;  // the result's exponent less e and its carries
};

// The least and the greatest estimate K that an exponent byte gives.
inline constexpr int leastEstimate = -38;
inline constexpr int greatestEstimate = 38;

// Made at compile time, one entry for each estimate K from the least up:
// 77 entries, where one for each of the 256 exponent bytes would repeat them
// and take 6 KiB of a program.
extern const std::array<Scaling, greatestEstimate - leastEstimate + 1> estimateScalings;

// K for the exponent byte e (1 to 255): floor(log10(2) * (e - 128)), close
// enough that one step of ten corrects it; the right shift of a negative
// number rounds down. The lowest bytes would give -39, taken as -38.
constexpr int estimateOf(int e) {
    const int estimate = ((e - 128) * 77 + 5) >> 8;
    return estimate < leastEstimate ? leastEstimate : estimate;
}

// Twice K - leastEstimate for each exponent byte, made at compile time: a
// load that depends on e alone, where the arithmetic of estimateOf would
// stand in the conversion's chain of dependent steps. Twice, since a
// scaling takes 16 bytes: the load of the scaling then scales the index by
// 8 in its own address, with no shift before it.
extern const std::array<std::uint8_t, 256> estimateIndexes;
static_assert(sizeof(Scaling) == 16);

// The scaling at a doubled index of estimateIndexes.
inline const Scaling& scalingAt(std::uint8_t doubledIndex) {
    return *reinterpret_cast<const Scaling*>(reinterpret_cast<const std::uint64_t*>(estimateScalings.data()) +
                                             doubledIndex);
}

// The scaling of the exponent byte e (1 to 255).
inline const Scaling& scalingOf(std::uint8_t e) { return scalingAt(estimateIndexes[e]); }

// The first part of the conversion to digits, fused: y, the magnitude
// scaled into 1 <= y < 10, with K. The steps are those of the slow form
// that the tests hold it to, numbered as there:
//   Step 1: a zero exponent byte gives zero, K 0.
//   Step 2: the magnitude; the sign is not looked at.
//   Step 3: K from the exponent byte alone (estimateIndexes).
//   Step 4: y := magnitude * 10^-K, one product by the factor C of the
//           scaling, then rounded to 40 bits, half away from zero, as
//           roundGuarded rounds: the scaling's own rounding.
//   Step 5: y below 1: y := 10 * y, rounded to 40 bits again, as a
//           times-ten step rounds, and K := K - 1.
// Each rounding adds half a unit of the last bit kept and drops the bits
// below it, as roundGuarded does, but in place: y is kept as an integer
// times a power of two, its value exact, never normalised. A rounding that
// carries out of the top leaves 2^40, which means what the 2^39 of the
// next exponent means, so nothing waits for a carry; and no branch depends
// on the value: both ways of Step 5 are worked out and the right one is
// chosen.
struct ScaledValue {
    std::uint64_t significand;  // below 2^44; 0 for a zero value
    int shift;                  // 0 to 6
    int estimate;               // K

    // y * 2^42, an integer below 10 * 2^42.
    constexpr std::uint64_t fixed() const { return significand << shift; }
};

// chosen when n is below limit, otherwise other, with no branch: a branch
// the compiler makes of a plain choice is mispredicted on values that
// come as they will. On x86-64 a compare and a conditional move, which
// waits for chosen one step, where a mask waits three.
template <int limit>
inline std::uint64_t selectBelow(int n, std::uint64_t chosen, std::uint64_t other) {
#if defined(__x86_64__)
    asm("cmpl %[limit], %[n]\n\tcmovl %[chosen], %[other]"
        : [other] "+r"(other)
        : [chosen] "r"(chosen), [n] "r"(n), [limit] "i"(limit)
        : "cc");
    return other;
#else
    return other + ((chosen - other) & (0 - static_cast<std::uint64_t>(n < limit)));
#endif
}

// word: the six bytes as wordOf gives them. Each choice between the two
// ways of a step is arithmetic, a shift by a count of 0 or 1 or a mask,
// never a branch, which would be mispredicted.
inline ScaledValue scaledValue(std::uint64_t word) {
    const auto e = static_cast<std::uint8_t>(word);
    if (e == 0) return {0, 0, 0};
    const std::uint64_t mantissa = (word >> 8) | hiddenBit;  // the hidden bit over the sign
    const std::uint8_t doubledIndex = estimateIndexes[e];
    const Scaling& scaling = scalingAt(doubledIndex);

    // Step 4: floor(M * C / 2^64) has 57 or 58 bits; its top 40 are y's
    // mantissa m, the next one rounds it: y = m * 2^(exponent - 168).
    const std::uint64_t product = mantissa * std::uint64_t{scaling.factorHigh} +
                                  static_cast<std::uint64_t>((UInt128{mantissa} * scaling.factorLow) >> 64);
    const std::uint64_t wide = product >> 57;
    const std::uint64_t m = (product + (std::uint64_t{1} << (16 + wide))) >> (17 + wide);
    const int exponent = e + scaling.exponentBase + static_cast<int>(wide);

    // Step 5: 10 * y = 5m * 2^(exponent - 167), 5m of 42 or 43 bits,
    // rounded to 40 in place. y is below 1 when its exponent is, unless m
    // carried to 2^40 and made it 1.
    const std::uint64_t five = m * 5;
    const std::uint64_t longer = five >> 42;
    const std::uint64_t tenfold = (five + (std::uint64_t{2} << longer)) & (~std::uint64_t{3} << longer);
    const int unitExponent = exponent + static_cast<int>(m >> 40);
    const int below = unitExponent < 129;
    return {selectBelow<129>(unitExponent, tenfold, m), exponent - 126 + below,
            doubledIndex / 2 + leastEstimate - below};
}

// Eleven digits, as the programs write them: Steps 6 and 7 of the first
// part (the digits of y) and the second part at precision -11 (keep eleven,
// the twelfth decides), fused, in two parts. y * 10^10 is high * 10^6 + r,
// high = floor(y * 10^4) its first five digits and r below 10^6; the
// twelfth digit is 5 or more exactly when r has a fraction of a half or
// more, so D and its decimal rounding are floor(y * 10^10 + 1/2), which is
// high * 10^6 + low with low = floor(r + 1/2). Both parts come from one
// product of y * 2^42 by 10^4, its integer part high and its fraction r /
// 10^6: neither waits for a division of the whole, and high does not wait
// for the rounding. low is 10^6 when the rounding carries into high.
struct ElevenDigitParts {
    std::uint64_t high;  // 10^4 to 99999; 0 for a zero value
    std::uint64_t low;   // 0 to 10^6
    int estimate;        // K
    bool up;             // the rounding went up
};

inline ElevenDigitParts elevenDigitParts(const ScaledValue& scaled) {
    constexpr std::uint64_t unit = std::uint64_t{1} << 42;
    // y * 2^42 * 10^4, below 10^5 * 2^42 < 2^59: y's power of two in the
    // factor, which is ready before y is.
    const std::uint64_t fourDigits = scaled.significand * (std::uint64_t{10'000} << scaled.shift);
    // r * 2^42, below 2^62.
    const std::uint64_t rest = (fourDigits & (unit - 1)) * 1'000'000;
    return {fourDigits >> 42, (rest + unit / 2) >> 42, scaled.estimate, (rest & unit / 2) != 0};
}

// The parts with a carry of the rounding moved into high: low below 10^6,
// and when the carry passed the first digit, D "1" and K one more.
constexpr ElevenDigitParts settled(const ElevenDigitParts& parts) {
    if (parts.low != 1'000'000) [[likely]]
        return parts;
    const bool beyond = parts.high == 99'999;
    return {beyond ? 10'000u : parts.high + 1, 0, parts.estimate + beyond, parts.up};
}

// What realToDigits gives at a precision other than -11, in machine words:
// D and the "0"s after it as one 11-digit number, and E; keep is the count of digits kept before the
// rounding, and up tells that the rounding went up, so that D may be
// shorter (the carry took trailing nines away).
struct DigitWord {
    std::uint64_t digits;
    int exponent;
    int keep;
    bool up;
};

}  // namespace runtime

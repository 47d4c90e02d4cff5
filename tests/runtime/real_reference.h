// An exact reference for Real48, written apart from the code under test:
// values as GMP rationals, and rounding of exact integers to 40 bits by
// their bit length.
#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/internal/real48_arithmetic.h"
#include "runtime/real48.h"

namespace reference {

using runtime::Real48;
using runtime::UInt128;

inline int bitLength(UInt128 value) {
    int bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

inline std::uint64_t mantissaOf(const Real48& r) {
    std::uint64_t m = 0;
    for (int i = 5; i >= 1; --i) m = (m << 8) | r.bytes[i];
    return (m & ((std::uint64_t{1} << 39) - 1)) | (std::uint64_t{1} << 39);
}

inline bool signOf(const Real48& r) { return (r.bytes[5] & 0x80) != 0; }

inline Real48 bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                    std::uint8_t b5) {
    return Real48{{b0, b1, b2, b3, b4, b5}};
}

// The exact value of a Real48.
inline mpq_class exact(const Real48& r) {
    if (r.bytes[0] == 0) return 0;
    mpz_class m;
    const std::uint64_t mantissa = mantissaOf(r);
    mpz_import(m.get_mpz_t(), 1, -1, sizeof mantissa, 0, 0, &mantissa);
    mpq_class value(m);
    const int power = r.bytes[0] - 168;
    if (power >= 0) {
        mpz_class scale;
        mpz_mul_2exp(scale.get_mpz_t(), mpz_class(1).get_mpz_t(), static_cast<mp_bitcnt_t>(power));
        value *= scale;
    } else {
        mpz_class scale;
        mpz_mul_2exp(scale.get_mpz_t(), mpz_class(1).get_mpz_t(), static_cast<mp_bitcnt_t>(-power));
        value /= scale;
    }
    value.canonicalize();
    return signOf(r) ? mpq_class(-value) : value;
}

// A rounded result: a value, or nothing when it overflows.
using Rounded = std::optional<Real48>;

// integer * 2^power rounded to 40 bits, to nearest, an exact half away from
// zero; too small gives six zero bytes.
inline Rounded roundInteger(bool sign, UInt128 integer, int power) {
    if (integer == 0) return Real48{};
    const int bits = bitLength(integer);
    std::uint64_t mantissa;
    if (bits <= 40) {
        mantissa = static_cast<std::uint64_t>(integer << (40 - bits));
        power -= 40 - bits;
    } else {
        const int dropped = bits - 40;
        mantissa = static_cast<std::uint64_t>(integer >> dropped);
        const bool roundUp = ((integer >> (dropped - 1)) & 1) != 0;
        power += dropped;
        if (roundUp && ++mantissa == (std::uint64_t{1} << 40)) {
            mantissa >>= 1;
            ++power;
        }
    }
    const int exponent = power + 168;
    if (exponent <= 0) return Real48{};
    if (exponent >= 256) return std::nullopt;
    Real48 result{};
    result.bytes[0] = static_cast<std::uint8_t>(exponent);
    for (int i = 1; i <= 5; ++i) result.bytes[i] = static_cast<std::uint8_t>(mantissa >> (8 * (i - 1)));
    result.bytes[5] = static_cast<std::uint8_t>((result.bytes[5] & 0x7F) | (sign ? 0x80 : 0));
    return result;
}

inline Rounded product(const Real48& a, const Real48& b) {
    if (a.bytes[0] == 0 || b.bytes[0] == 0) return Real48{};
    const UInt128 p = UInt128{mantissaOf(a)} * mantissaOf(b);
    return roundInteger(signOf(a) != signOf(b), p, a.bytes[0] + b.bytes[0] - 336);
}

// The first dropped bit of the floor decides, since at least two bits of
// the integer quotient are dropped.
inline Rounded quotient(const Real48& x, const Real48& y) {
    if (x.bytes[0] == 0) return Real48{};
    const UInt128 q = (UInt128{mantissaOf(x)} << 42) / mantissaOf(y);
    return roundInteger(signOf(x) != signOf(y), q, x.bytes[0] - y.bytes[0] - 42);
}

inline Rounded timesTen(const Real48& x) {
    if (x.bytes[0] == 0) return x;
    return roundInteger(false, UInt128{mantissaOf(x)} * 10, x.bytes[0] - 168);
}

// The Real48 nearest to a non-negative rational, by exact comparison.
inline Rounded nearest(const mpq_class& value) {
    if (value == 0) return Real48{};
    // Find power with 2^39 <= value / 2^power < 2^40.
    int power = 0;
    mpq_class scaled = value;
    const mpq_class low = mpq_class(mpz_class(1) << 39);
    const mpq_class high = mpq_class(mpz_class(1) << 40);
    while (scaled >= high) {
        scaled /= 2;
        ++power;
    }
    while (scaled < low) {
        scaled *= 2;
        --power;
    }
    mpz_class whole = scaled.get_num() / scaled.get_den();
    const mpq_class fraction = scaled - mpq_class(whole);
    if (fraction >= mpq_class(1, 2)) ++whole;
    std::uint64_t m = 0;
    mpz_export(&m, nullptr, -1, sizeof m, 0, 0, whole.get_mpz_t());
    return roundInteger(false, m, power);
}

inline mpq_class powerOfTen(int n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n < 0 ? -n : n));
    return n >= 0 ? mpq_class(p) : mpq_class(1, p);
}

// The conversion to decimal digits, built step by step from the exact
// operations above: 10^a from the nearest 10^(4i) and times-ten steps, the
// scaling by an exact product or quotient, the estimate of the decimal
// exponent, and the digits of the scaled value read off exactly.
inline Real48 builtPowerOfTen(int a) {
    static const std::vector<Real48> built = [] {
        std::vector<Real48> powers;
        for (int i = 0; i <= 38; ++i) {
            Real48 power = *nearest(powerOfTen(4 * (i / 4)));
            for (int j = 0; j < i % 4; ++j) power = *reference::timesTen(power);
            powers.push_back(power);
        }
        return powers;
    }();
    return built.at(static_cast<std::size_t>(a));
}

inline Real48 magnitudeOf(Real48 r) {
    r.bytes[5] &= 0x7F;
    return r;
}

struct TwelveDigits {
    std::string digits;  // twelve characters
    int exponent;        // K
    Real48 scaled;       // y, 1 <= y < 10; zero for a zero value
};

inline TwelveDigits twelveDigits(const Real48& value) {
    if (value.bytes[0] == 0) return {std::string(12, '0'), 0, Real48{}};
    const int numerator = (value.bytes[0] - 128) * 77 + 5;
    int k = numerator >= 0 ? numerator / 256 : -((-numerator + 255) / 256);
    if (k == -39) k = -38;
    const Real48 power = builtPowerOfTen(k < 0 ? -k : k);
    Real48 y = k <= 0 ? *product(magnitudeOf(value), power) : *quotient(magnitudeOf(value), power);
    if (y.bytes[0] < 129) {
        y = *reference::timesTen(y);
        --k;
    }
    const mpq_class scaled = exact(y) * powerOfTen(11);
    const mpz_class whole = scaled.get_num() / scaled.get_den();
    std::string digits = whole.get_str();
    digits.insert(0, digits.size() < 12 ? 12 - digits.size() : 0, '0');
    return {digits, k, y};
}

struct RoundedDigits {
    std::string digits;  // D
    int exponent;        // E
};

// Keeps the digits up to the last one asked for and rounds at the next one,
// carrying through trailing nines.
inline RoundedDigits roundedDigits(const TwelveDigits& twelve, int precision) {
    int keep = precision < 0 ? -precision : precision + twelve.exponent + 1;
    if (keep < 0) return {"", twelve.exponent};
    if (keep >= 12) keep = 11;
    std::string d = twelve.digits.substr(0, static_cast<std::size_t>(keep));
    if (twelve.digits[static_cast<std::size_t>(keep)] < '5') return {d, twelve.exponent};
    while (!d.empty() && d.back() == '9') d.pop_back();
    if (d.empty()) return {"1", twelve.exponent + 1};
    ++d.back();
    return {d, twelve.exponent};
}

// The text of a field as the writer lays it out, fill blanks included.
inline std::string fieldText(const Real48& value, int width, int decimals) {
    int precision = decimals >= 0 ? decimals : -(width - 6 < 2 ? 2 : width - 6);
    if (precision > 11) precision = 11;
    if (precision < -11) precision = -11;
    const RoundedDigits rounded = roundedDigits(twelveDigits(value), precision);
    std::size_t next = 0;
    auto digit = [&] { return next < rounded.digits.size() ? rounded.digits[next++] : '0'; };
    const bool negative = signOf(value);
    std::string text;
    if (precision < 0) {
        text += negative ? '-' : ' ';
        text += digit();
        text += '.';
        for (int i = 1; i < -precision; ++i) text += digit();
        text += 'E';
        text += rounded.exponent < 0 ? '-' : '+';
        const int magnitude = rounded.exponent < 0 ? -rounded.exponent : rounded.exponent;
        text += static_cast<char>('0' + magnitude / 10);
        text += static_cast<char>('0' + magnitude % 10);
    } else {
        if (negative) text += '-';
        if (rounded.exponent < 0) {
            text += '0';
        } else {
            for (int i = 0; i <= rounded.exponent; ++i) text += digit();
        }
        if (precision > 0) {
            text += '.';
            const int zeros = rounded.exponent < -1 ? std::min(-rounded.exponent - 1, precision) : 0;
            text.append(static_cast<std::size_t>(zeros), '0');
            for (int i = zeros; i < precision; ++i) text += digit();
        }
    }
    if (width > static_cast<int>(text.size())) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// Parses an optionally signed decimal text with an optional point and an
// optional exponent E+dd / E-dd.
inline mpq_class parseDecimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    mpz_class digits = 0;
    int scale = 0;
    bool afterPoint = false;
    for (; i < text.size() && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
            continue;
        }
        digits = digits * 10 + (text[i] - '0');
        if (afterPoint) --scale;
    }
    if (i < text.size()) scale += std::stoi(text.substr(i + 1));
    mpq_class value = mpq_class(digits) * powerOfTen(scale);
    return negative ? mpq_class(-value) : value;
}

inline mpq_class absolute(const mpq_class& value) { return value < 0 ? mpq_class(-value) : value; }

// Random Real48 values over the whole range, with the mantissa patterns
// that rounding cares about.
class Generator {
   public:
    explicit Generator(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t bits(int count) { return count == 64 ? engine_() : engine_() & ((std::uint64_t{1} << count) - 1); }

    std::uint64_t mantissa() {
        switch (bits(3)) {
            case 0: return (std::uint64_t{1} << 40) - 1 - bits(4);  // all ones
            case 1: return (std::uint64_t{1} << 39) | bits(3);      // just above a power of two
            case 2: return ((std::uint64_t{1} << 39) | bits(39)) & ~std::uint64_t{0xFFFFFF};  // short mantissa
            default: return (std::uint64_t{1} << 39) | bits(39);
        }
    }

    Real48 value(int lowExponent = 1, int highExponent = 255) {
        const auto span = static_cast<std::uint64_t>(highExponent - lowExponent + 1);
        const int exponent = lowExponent + static_cast<int>(engine_() % span);
        return make(bits(1) != 0, exponent, mantissa());
    }

    static Real48 make(bool sign, int exponent, std::uint64_t mantissa) {
        Real48 r{};
        r.bytes[0] = static_cast<std::uint8_t>(exponent);
        for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<std::uint8_t>(mantissa >> (8 * (i - 1)));
        r.bytes[5] = static_cast<std::uint8_t>((r.bytes[5] & 0x7F) | (sign ? 0x80 : 0));
        return r;
    }

    std::mt19937_64& engine() { return engine_; }

   private:
    std::mt19937_64 engine_;
};

// Every exponent byte once, then values over the whole range.
inline std::vector<Real48> generatedValues(std::uint64_t seed, int count) {
    Generator generator(seed);
    std::vector<Real48> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        values.push_back(i < 255 ? Generator::make(generator.bits(1) != 0, i + 1, generator.mantissa())
                                 : generator.value());
    }
    return values;
}

// The values next to each power of ten and next to each value whose
// eleven digits round up with a carry, times each power of ten in the
// range: a carry through every digit, to "1" and one more in the exponent
// (9.99999999995), just short of it (9.9999999999), and through the last
// six digits into the five before them (1.23459999995). The scaled value
// then rounds up to exactly 1 or 10 or just misses it.
inline std::vector<Real48> valuesBesideCarries() {
    std::vector<Real48> values;
    for (int n = -38; n <= 38; ++n) {
        for (const char* digits : {"1", "9.99999999995", "9.9999999999", "1.23459999995"}) {
            const auto centre = nearest(parseDecimal(digits) * powerOfTen(n));
            if (!centre) continue;
            const std::uint64_t mantissa = mantissaOf(*centre);
            for (int step = -24; step <= 24; ++step) {
                std::uint64_t m = mantissa + static_cast<std::uint64_t>(step);
                int exponent = centre->bytes[0];
                if (m >= std::uint64_t{1} << 40) {
                    m >>= 1;
                    ++exponent;
                } else if (m < std::uint64_t{1} << 39) {
                    m <<= 1;
                    --exponent;
                }
                if (exponent < 1 || exponent > 255) continue;
                values.push_back(Generator::make(step % 2 != 0, exponent, m));
            }
        }
    }
    return values;
}

inline std::string hex(const Real48& r) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : r.bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

}  // namespace reference

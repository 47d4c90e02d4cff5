// The fast shortest decimal held to the exact search on every exponent byte:
// the mantissas where the rounding interval is tight (the ends of a binade,
// the neighbours of powers of ten) and a sample of the others.
#include "numbers/shortest.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "numbers/convert.h"
#include "numbers/exact.h"
#include "runtime/internal/real48_arithmetic.h"

namespace {

using real48tool::power;
using real48tool::Real48;
using runtime::hiddenBit;
using runtime::mantissaLimit;
using runtime::packReal;

TEST(IntervalScale, BracketsThreeQuartersOfTheUnitOnEveryExponent) {
    for (int e = -167; e <= 87; ++e) {
        const int t = real48tool::intervalScale(e);
        // 10^t <= 3 * 2^(e - 2) < 10^(t + 1), compared exactly as 10^t * 2^(2 - e) against 3.
        mpq_class low = t >= 0 ? mpq_class(power(10, static_cast<unsigned long>(t)))
                               : mpq_class(1, power(10, static_cast<unsigned long>(-t)));
        mpq_class unit = e >= 2 ? mpq_class(3 * power(2, static_cast<unsigned long>(e - 2)))
                                : mpq_class(3, power(2, static_cast<unsigned long>(2 - e)));
        low.canonicalize();
        unit.canonicalize();
        EXPECT_LE(low, unit) << e;
        EXPECT_LT(unit, low * 10) << e;
    }
}

// Mantissas worth trying at one exponent byte.
std::vector<std::uint64_t> mantissas(int exponentByte, std::mt19937_64& random, int sampled) {
    std::vector<std::uint64_t> chosen = {hiddenBit,         hiddenBit + 1,     hiddenBit + 2,
                                         mantissaLimit - 1, mantissaLimit - 2, (hiddenBit | (hiddenBit >> 1))};
    // The mantissas nearest to each power of ten inside this binade, and their neighbours.
    for (int k = -45; k <= 45; ++k) {
        mpq_class ten = k >= 0 ? mpq_class(power(10, static_cast<unsigned long>(k)))
                               : mpq_class(1, power(10, static_cast<unsigned long>(-k)));
        const int binary = exponentByte - 168;
        mpq_class m = binary >= 0 ? mpq_class(ten / mpq_class(power(2, static_cast<unsigned long>(binary))))
                                  : mpq_class(ten * mpq_class(power(2, static_cast<unsigned long>(-binary))));
        m.canonicalize();
        const mpz_class whole = m.get_num() / m.get_den();
        if (whole < hiddenBit - 1 || whole >= mantissaLimit + 1) continue;
        for (long d = -2; d <= 2; ++d) {
            const mpz_class candidate = whole + d;
            if (candidate >= hiddenBit && candidate < mantissaLimit) chosen.push_back(candidate.get_ui());
        }
    }
    for (int i = 0; i < sampled; ++i) chosen.push_back(hiddenBit | (random() & (hiddenBit - 1)));
    // Mantissas with few significant bits, whose decimals are short.
    for (int i = 0; i < sampled / 8; ++i) chosen.push_back(hiddenBit | ((random() & 0xFFF) << (random() % 28)));
    return chosen;
}

TEST(ShortestDecimal, AgreesWithTheExactSearchOnEveryExponent) {
    std::mt19937_64 random(40);
    long checked = 0;
    for (int e = 1; e <= 255; ++e) {
        for (const std::uint64_t m : mantissas(e, random, 120)) {
            for (const bool sign : {false, true}) {
                const Real48 value = packReal(sign, static_cast<std::uint8_t>(e), m);
                ASSERT_EQ(real48tool::shortestDecimal(value), real48tool::shortestDecimalReference(value))
                    << "exponent byte " << e << ", mantissa " << m;
                ++checked;
            }
        }
    }
    EXPECT_EQ(real48tool::shortestDecimal(Real48{}), "0");
    std::printf("shortest decimal: %ld values against the exact search\n", checked);
}

}  // namespace

namespace {

// The decimal reading in machine words held to the big numbers: random
// decimals of 1 to 19 digits over every exponent that either path takes,
// the exact halves between neighbouring values, and the ends of the range.
TEST(FromDecimal, MachineWordsAgreeWithTheBigNumbers) {
    std::mt19937_64 generator(48);
    auto check = [](const std::string& text) {
        std::string fast;
        std::string exact;
        try {
            fast = real48tool::formatHex(real48tool::fromDecimal(text));
        } catch (const real48tool::Failure& failure) {
            fast = failure.what();
        }
        try {
            exact = real48tool::formatHex(real48tool::fromDecimalReference(text));
        } catch (const real48tool::Failure& failure) {
            exact = failure.what();
        }
        EXPECT_EQ(fast, exact) << text;
    };
    for (int i = 0; i < 200000; ++i) {
        const int count = 1 + static_cast<int>(generator() % 19);
        std::string digits;
        for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + generator() % 10);
        const long exponent = static_cast<long>(generator() % 100) - 65;
        check((generator() % 2 ? "-" : "") + digits + "e" + std::to_string(exponent));
    }
    // Exact halves: (2M + 1) * 2^(e - 169) for mantissas and exponents whose
    // halves have few enough decimal digits.
    for (int e = 129; e <= 200; ++e) {
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t m = hiddenBit | (generator() & (hiddenBit - 1));
            const mpz_class half = mpz_class(static_cast<unsigned long>(2 * m + 1))
                                   << static_cast<mp_bitcnt_t>(e - 129);
            check(half.get_str());
        }
    }
    for (const char* text : {"1.7014118346046923e38", "1.70141183460469231731687303715884105727e38", "1.7014118346e38",
                             "2.938735877055718769921841343055614194546663891930218803771879265696043148636817932128906"
                             "25e-39",
                             "1.4693679385278594e-39", "1.4693679385278593e-39", "1e-39", "3e-39", "0.5", "1",
                             "99999999999999999999e18", "18446744073709551615", "9999999999999999999e-19"}) {
        check(text);
    }
}

}  // namespace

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

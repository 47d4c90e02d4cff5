/*
 * Scales integers by powers of two and ten in GMP arithmetic and moves results between GMP
 * integers and 128-bit words. scale takes 10^b apart into 5^b, from a table that each thread grows
 * for itself, and 2^b, which timesPowerOfTwo merges with 2^a into one shift. A single division per
 * value then gives both the floor and whether it is exact.
 */
#include "numbers/exact.h"

#include <vector>

namespace real48tool {

using runtime::UInt128;

const mpz_class& powerOfFive(unsigned long n) {
    thread_local std::vector<mpz_class> powers;
    // Growing the vector can move its elements, so a reference returned earlier may dangle after a
    // call with a larger n; scale copies the power at once.
    if (powers.size() <= n) powers.resize(n + 1);
    mpz_class& power = powers[n];
    // Zero marks an entry not computed yet, as 5^n is at least 1.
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

void timesPowerOfTwo(mpz_class& numerator, mpz_class& denominator, long twos) {
    if (twos >= 0) {
        numerator <<= static_cast<mp_bitcnt_t>(twos);
    } else {
        denominator <<= static_cast<mp_bitcnt_t>(-twos);
    }
}

void scale(const mpz_class* x, Scaled<UInt128>* out, int count, long a, long b) {
    mpz_class multiplier = 1;
    mpz_class divisor = 1;
    if (b >= 0) {
        divisor = powerOfFive(static_cast<unsigned long>(b));
    } else {
        multiplier = powerOfFive(static_cast<unsigned long>(-b));
    }
    // For a = 3 and b = 1 the factor is 2^2 / 5: x = 7 gives 28 / 5, a floor of 5 with remainder
    // 3, so not exact.
    timesPowerOfTwo(multiplier, divisor, a - b);
    mpz_class quotient;
    mpz_class remainder;
    for (int i = 0; i < count; ++i) {
        const mpz_class product = x[i] * multiplier;
        mpz_fdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), product.get_mpz_t(), divisor.get_mpz_t());
        out[i] = {toUInt128(quotient), remainder == 0};
    }
}

}  // namespace real48tool

// Exact integers with GMP for the conversions that are done exactly, and
// for the tests that hold the fast ones to them.
#pragma once

#include <gmpxx.h>

#include "bits/bits.h"

namespace real48tool {

// base^exponent.
inline mpz_class power(unsigned long base, unsigned long exponent) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), base, exponent);
    return result;
}

// 5^n, each computed once by each thread when first needed.
const mpz_class& powerOfFive(unsigned long n);

// A value known to be below 2^128, and the way back.
runtime::UInt128 toUInt128(const mpz_class& value);
mpz_class toMpz(runtime::UInt128 value);

// numerator / denominator made numerator * 2^twos / denominator, by a shift
// of one or the other.
void timesPowerOfTwo(mpz_class& numerator, mpz_class& denominator, long twos);

// floor(x * 2^a / 10^b) for each of the count x, and whether it is exact
// (each result known to be below 2^128).
void scale(const mpz_class* x, Scaled<runtime::UInt128>* out, int count, long a, long b);

}  // namespace real48tool

// Exact integers with GMP for the conversions that are done exactly, and
// for the tests that hold the fast ones to them.
#pragma once

#include <gmpxx.h>

namespace real48tool {

// base^exponent.
inline mpz_class power(unsigned long base, unsigned long exponent) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), base, exponent);
    return result;
}

}  // namespace real48tool

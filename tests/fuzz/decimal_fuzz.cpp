// Arbitrary text as a decimal, and arbitrary bytes as values: fromDecimal
// equals its exact reference, result or failure; parseNearest equals
// parseNearestExact for f32, f64 and f80; the machine words alone, wherever
// they decide, give the exact value of each, for the text and for the
// decimals at and about the halves above the values of its first bytes,
// where the words are the least sure; and every shortest form, of a
// Real48 and of each IEEE format, reads back to its value and is the one
// the exact search finds.
#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "fuzz_check.h"
#include "numbers/convert.h"
#include "numbers/exact.h"
#include "numbers/ieee.h"
#include "numbers/ieee_fields.h"
#include "numbers/ieee_nearest.h"
#include "numbers/shortest.h"

using namespace real48tool;

namespace {

// The value of the text, or the reason it has none.
template <typename Read>
std::pair<std::optional<Real48>, std::string> outcome(Read read) {
    try {
        return {read(), {}};
    } catch (const Failure& failure) {
        return {std::nullopt, failure.what()};
    }
}

constexpr IeeeFormat formats[] = {IeeeFormat::f32, IeeeFormat::f64, IeeeFormat::f80};

// Every reading of a text agrees with its exact reference.
void checkReadings(std::string_view text) {
    const auto fast = outcome([text] { return fromDecimal(text); });
    const auto exact = outcome([text] { return fromDecimalReference(text); });
    REQUIRE(fast == exact);
    // The words alone, wherever they decide, give the exact value, or the
    // same failure.
    try {
        const std::optional<Real48> inWords = fromDecimalInWords(text);
        if (inWords) REQUIRE(inWords == exact.first);
    } catch (const Failure& failure) {
        REQUIRE(!exact.first && exact.second == failure.what());
    }

    for (const IeeeFormat format : formats) {
        unsigned char nearest[10] = {};
        unsigned char reference[10] = {};
        const bool read = parseNearest(format, text, nearest);
        REQUIRE(read == parseNearestExact(format, text, reference));
        REQUIRE(std::memcmp(nearest, reference, sizeof nearest) == 0);
        unsigned char words[10] = {};
        if (ieee::readNearestInWords(format, text, words)) {
            REQUIRE(read);
            REQUIRE(std::memcmp(words, reference, sizeof words) == 0);
        }
    }
}

// A decimal at or just about odd * 2^twos, a half between two values,
// where the machine words are the least sure: exact, its first digits
// (just below), or those with the last one up (just above), as way and
// length choose.
std::string nearHalf(const mpz_class& odd, long twos, std::uint8_t length, std::uint8_t way) {
    std::string digits;
    long exponent = 0;
    if (twos >= 0) {
        digits = mpz_class(odd << static_cast<mp_bitcnt_t>(twos)).get_str();
    } else {
        digits = mpz_class(odd * power(5, static_cast<unsigned long>(-twos))).get_str();
        exponent = twos;
    }
    const std::size_t kept = 1 + length % 64;
    if (way % 3 != 0 && kept < digits.size()) {
        exponent += static_cast<long>(digits.size() - kept);
        mpz_class first(digits.substr(0, kept));
        if (way % 3 == 2) first += 1;
        digits = first.get_str();
    }
    return digits + "e" + std::to_string(exponent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkReadings(std::string_view(reinterpret_cast<const char*>(data), size));

    // The halves above the values of the first bytes, and the decimals
    // about them.
    const std::uint8_t length = size > 10 ? data[10] : 0;
    const std::uint8_t way = size > 11 ? data[11] : 0;
    {
        Real48 value;
        std::memcpy(value.bytes, data, std::min(size, sizeof value.bytes));
        if (size < sizeof value.bytes) std::memset(value.bytes + size, 0, sizeof value.bytes - size);
        const runtime::RealParts parts = runtime::splitReal(value);
        if (parts.exponent != 0) {
            checkReadings(nearHalf(2 * mpz_class(static_cast<unsigned long>(parts.mantissa)) + 1, parts.exponent - 169,
                                   length, way));
        }
    }
    for (const IeeeFormat format : formats) {
        unsigned char bytes[10] = {};
        std::memcpy(bytes, data, std::min(size, sizeof bytes));
        const ieee::Unpacked unpacked = ieee::unpack(format, bytes);
        if (unpacked.kind == ieee::Kind::finite) {
            checkReadings(nearHalf(2 * mpz_class(static_cast<unsigned long>(unpacked.mantissa)) + 1,
                                   unpacked.exponent - 1, length, way));
        }
    }

    // The first bytes as values.
    unsigned char bytes[10] = {};
    std::memcpy(bytes, data, std::min(size, sizeof bytes));
    Real48 value;
    std::memcpy(value.bytes, bytes, sizeof value.bytes);
    const std::string shortest = shortestDecimal(value);
    REQUIRE(shortest == shortestDecimalReference(value));
    // A Real48 of exponent 0 is zero, whatever its other bytes.
    const Real48 again = fromDecimal(shortest);
    REQUIRE(value.bytes[0] == 0 ? again.bytes[0] == 0 : again == value);
    for (const IeeeFormat format : formats) {
        std::string written;
        appendShortest(format, bytes, written);
        std::string reference;
        appendShortestExact(format, bytes, reference);
        REQUIRE(written == reference);
        unsigned char back[10] = {};
        REQUIRE(parseNearest(format, written, back));
        REQUIRE(sameValue(format, back, bytes));
    }
    return 0;
}

// Arbitrary text as a decimal, and arbitrary bytes as values: fromDecimal
// equals its exact reference, result or failure; parseNearest equals
// parseNearestExact for f32, f64 and f80; the machine words alone, wherever
// they decide, give the exact value of each; and every shortest form, of a
// Real48 and of each IEEE format, reads back to its value and is the one
// the exact search finds.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "fuzz_check.h"
#include "numbers/convert.h"
#include "numbers/ieee.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fast = outcome([text] { return fromDecimal(text); });
    const auto exact = outcome([text] { return fromDecimalReference(text); });
    REQUIRE(fast == exact);
    // The words alone: a value where they decide, the exact one.
    const auto inWords = outcome([text] { return fromDecimalInWords(text).value_or(fromDecimalReference(text)); });
    REQUIRE(inWords == exact);

    for (const IeeeFormat format : formats) {
        unsigned char nearest[10] = {};
        unsigned char reference[10] = {};
        const bool read = parseNearest(format, text, nearest);
        REQUIRE(read == parseNearestExact(format, text, reference));
        REQUIRE(std::memcmp(nearest, reference, sizeof nearest) == 0);
        unsigned char inWords[10] = {};
        if (ieee::readNearestInWords(format, text, inWords)) {
            REQUIRE(read);
            REQUIRE(std::memcmp(inWords, reference, sizeof inWords) == 0);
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

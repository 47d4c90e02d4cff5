// Arbitrary bytes into the real arithmetic, the digits and the writer,
// checking what must hold for every input.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "real_reference.h"
#include "runtime/frame.h"
#include "runtime/internal/real48_arithmetic.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {

std::string collected;

// The channel's transfer takes what the buffer holds and empties it, so a field longer than the
// buffer gathers here piece by piece.
std::uint16_t collect(TextChannel& channel) {
    collected.append(channel.buffer, channel.bufferPosition);
    channel.bufferPosition = 0;
    return 0;
}

// When both overflow, their values are not compared.
bool sameResult(const PackResult& a, const PackResult& b) {
    return a.overflow == b.overflow && (a.overflow || a.value == b.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two reals of 6 bytes each, then the width and the decimals of 2 bytes each, make 16.
    if (size < 16) return 0;
    Real48 left;
    Real48 right;
    std::memcpy(left.bytes, data, 6);
    std::memcpy(right.bytes, data + 6, 6);
    std::int16_t width;
    std::int16_t decimals;
    std::memcpy(&width, data + 12, 2);
    std::memcpy(&decimals, data + 14, 2);

    const PackResult product = realProduct(left, right);
    REQUIRE(sameResult(product, realProduct(right, left)));
    const reference::Rounded exact = reference::product(left, right);
    REQUIRE(exact ? !product.overflow && product.value == *exact : product.overflow);

    // The remainder keeps the sign, so the precision runs from -11 to 11: the byte 0x80 is -128
    // and gives -8.
    const int precision = static_cast<std::int8_t>(data[14]) % 12;
    const DecimalDigits digits = realToDigits(left, static_cast<std::int16_t>(precision));
    REQUIRE(digits.count <= 11);
    for (int i = 0; i < digits.count; ++i) REQUIRE(digits.digits[i] >= '0' && digits.digits[i] <= '9');
    REQUIRE(digits.exponent >= -39 && digits.exponent <= 39);

    TextChannel channel{};
    assignChannel(channel, "", 0);
    channel.mode = ChannelMode::output;
    channel.transferOperation = collect;
    // This string and ioResult outlast one input, since libFuzzer calls the function again and
    // again in one process.
    collected.clear();
    ioResult = 0;
    writeReal(channel, left, width, decimals);
    collect(channel);
    const std::size_t length = collected.size();
    std::size_t blanks = collected.find_first_not_of(' ');
    // Without a minus sign, the exponent form starts with a blank that belongs to the text, not to
    // the padding.
    if (decimals < 0 && (left.bytes[5] & 0x80) == 0) --blanks;
    REQUIRE(blanks ==
            (width > static_cast<int>(length - blanks) ? static_cast<std::size_t>(width) - (length - blanks) : 0));
    const std::size_t text = length - blanks;
    if (decimals < 0) {
        // The digits are held between 2 and 11; the other six characters are the sign, the point
        // and an exponent such as E+00. Width 20 gives 11 digits, so a text of 17 after 3 blanks.
        const int n = width - 6 < 2 ? 2 : width - 6 > 11 ? 11 : width - 6;
        REQUIRE(text == static_cast<std::size_t>(n + 6));
    } else {
        REQUIRE(text <= 52);
    }
    for (char c : collected) REQUIRE((c >= '0' && c <= '9') || std::strchr(" -+.E", c) != nullptr);
    return 0;
}

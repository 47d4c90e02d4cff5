#include "numbers/ieee.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "bits/bits.h"
#include "numbers/binary_shortest.h"
#include "numbers/decimal_text.h"
#include "numbers/ieee_fields.h"
#include "numbers/ieee_nearest.h"
#include "numbers/ieee_shortest.h"

namespace real48tool {

namespace {

using namespace ieee;

// ---- text

void appendRaw(IeeeFormat format, const unsigned char* bytes, std::string& out) {
    out += "0x";
    for (std::size_t i = byteSize(format); i-- > 0;) appendHexByte(bytes[i], lowerHexDigits, out);
}

// The kinds with a fixed text; false for a finite value other than zero.
bool appendFixedText(IeeeFormat format, const Unpacked& value, const unsigned char* bytes, std::string& out) {
    switch (value.kind) {
        case Kind::nan: out += value.negative ? "-nan" : "nan"; return true;
        case Kind::infinity: out += value.negative ? "-inf" : "inf"; return true;
        // A reader that tells integers from other numbers (Python's json)
        // reads "-0" as the integer 0: the fraction keeps the sign.
        case Kind::zero: out += value.negative ? "-0.0" : "0"; return true;
        case Kind::raw: appendRaw(format, bytes, out); return true;
        default: return false;
    }
}

// The text of a value: the fixed texts, otherwise its shortest decimal by
// the interval's scaling, in 128-bit words where fast (ieee_shortest).
void appendByIntervals(IeeeFormat format, const unsigned char* bytes, bool fast, std::string& out) {
    const Unpacked value = unpack(format, bytes);
    if (!appendFixedText(format, value, bytes, out)) appendShortestDecimal(value, fast, out);
}

}  // namespace

void appendShortestExact(IeeeFormat format, const unsigned char* bytes, std::string& out) {
    appendByIntervals(format, bytes, false, out);
}

void appendShortest(IeeeFormat format, const unsigned char* bytes, std::string& out) {
    if (format == IeeeFormat::f80) {
        appendByIntervals(format, bytes, true, out);
        return;
    }
    char laidOut[decimalRoom];
    if (const char* end = layOutBinaryShortest(format, bytes, laidOut)) {
        out.append(laidOut, static_cast<std::size_t>(end - laidOut));
    } else {
        appendFixedText(format, unpack(format, bytes), bytes, out);
    }
}

char* writeShortest(IeeeFormat format, const unsigned char* bytes, char* out) {
    static_assert(decimalRoom <= shortestRoom);
    if (format != IeeeFormat::f80) {
        if (char* end = layOutBinaryShortest(format, bytes, out)) return end;
    }
    thread_local std::string text;  // its room kept from call to call
    text.clear();
    appendShortest(format, bytes, text);
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

bool parseNearestExact(IeeeFormat format, std::string_view text, unsigned char* out) {
    return readNearest(format, text, false, out);
}

bool parseNearest(IeeeFormat format, std::string_view text, unsigned char* out) {
    return readNearest(format, text, true, out);
}

bool isInfinity(IeeeFormat format, const unsigned char* bytes) { return unpack(format, bytes).kind == Kind::infinity; }

bool isExactDouble(IeeeFormat format, const unsigned char* bytes) {
    const Unpacked value = unpack(format, bytes);
    if (format != IeeeFormat::f80 || value.kind != Kind::finite) return value.kind != Kind::raw;
    // mantissa * 2^exponent: a double's when its significant bits number at
    // most 53 and its lowest one is no smaller than a double's subnormal
    // unit, with the highest below a double's largest power.
    const Layout f64 = layoutOf(IeeeFormat::f64);
    const int lowest = std::countr_zero(value.mantissa);
    const int highest = 63 - std::countl_zero(value.mantissa);
    const long top = static_cast<long>(value.exponent) + highest;
    const long bottom = static_cast<long>(value.exponent) + lowest;
    return highest - lowest < f64.precision && bottom >= f64.smallestExponent &&
           top < f64.largestExponent + f64.precision;
}

std::string largestFinite(IeeeFormat format) {
    const Layout layout = layoutOf(format);
    unsigned char bytes[byteSize(IeeeFormat::f80)];
    const std::uint64_t all = layout.precision == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << layout.precision) - 1;
    packFinite(format, false, all, layout.largestExponent, bytes);
    std::string text;
    appendShortest(format, bytes, text);
    return text;
}

bool sameValue(IeeeFormat format, const unsigned char* a, const unsigned char* b) {
    const Unpacked first = unpack(format, a);
    const Unpacked second = unpack(format, b);
    if (first.kind == Kind::nan && second.kind == Kind::nan) return first.negative == second.negative;
    return std::memcmp(a, b, byteSize(format)) == 0;
}

}  // namespace real48tool

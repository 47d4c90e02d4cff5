/*
 * Writes IEEE encodings as text and hands the reading of text to readNearest, with a flag that
 * picks the fast or the exact way. When writing, f32 and f64 go first to layOutBinaryShortest and
 * fall back to the fixed texts when it returns null; f80 is unpacked, tried against the fixed
 * texts and otherwise given to appendShortestDecimal. The exact variants send every format down
 * the slower path, so their results can be compared with the fast ones.
 */
#include "numbers/ieee.h"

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
    // The bytes are stored least significant first, so walking down from the last one puts sign
    // and exponent in front.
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
        // A null end is taken to mean a zero, an infinity or a NaN: appendFixedText adds nothing
        // for another finite value, and its result is not looked at here.
        appendFixedText(format, unpack(format, bytes), bytes, out);
    }
}

char* writeShortest(IeeeFormat format, const unsigned char* bytes, char* out) {
    static_assert(decimalRoom <= shortestRoom);
    if (format != IeeeFormat::f80) {
        // The common case is laid out straight into the caller's buffer. After a null,
        // appendShortest below repeats the attempt and then supplies the fixed text.
        if (char* end = layOutBinaryShortest(format, bytes, out)) return end;
    }
    thread_local std::string text;  // its room kept from call to call
    text.clear();
    appendShortest(format, bytes, text);
    // No terminating null is written; the returned end is the only mark of the text's length.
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

std::string largestFinite(IeeeFormat format) {
    const Layout layout = layoutOf(format);
    unsigned char bytes[byteSize(IeeeFormat::f80)];
    // All mantissa bits set, for f32 2^24 - 1 = 16777215. A 64-bit precision needs its own case,
    // because shifting a 64-bit one by 64 is undefined.
    const std::uint64_t all = layout.precision == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << layout.precision) - 1;
    packFinite(format, false, all, layout.largestExponent, bytes);
    std::string text;
    appendShortest(format, bytes, text);
    return text;
}

bool sameValue(IeeeFormat format, const unsigned char* a, const unsigned char* b) {
    const Unpacked first = unpack(format, a);
    const Unpacked second = unpack(format, b);
    // NaNs are compared by sign alone. Everything else goes by bytes, so 0 and -0.0 differ, as
    // their texts do.
    if (first.kind == Kind::nan && second.kind == Kind::nan) return first.negative == second.negative;
    return std::memcmp(a, b, byteSize(format)) == 0;
}

}  // namespace real48tool

/*
 * Assembles encodings from sign, exponent and mantissa, with packFields as the one place where
 * bytes are stored. packNearestEven settles the rounding first, then passes the result to
 * packInfinity or packFinite, which derive the biased exponent for packFields. Callers must
 * already have brought the mantissa within the format's precision and the exponent up to at least
 * its smallest.
 */
#include "numbers/ieee_fields.h"

namespace real48tool::ieee {

void packFields(IeeeFormat format, bool negative, unsigned biased, std::uint64_t field, unsigned char* out) {
    if (format == IeeeFormat::f80) {
        storeLittleEndian(field, out, 8);
        storeLittleEndian(biased | (negative ? 0x8000U : 0U), out + 8, 2);
        return;
    }
    const std::size_t size = byteSize(format);
    const int fractionBits = layoutOf(format).precision - 1;
    // The mask drops the integer bit, which f32 and f64 leave implicit. An f32 1.0 arrives as
    // mantissa 2^23 with biased exponent 127 and becomes 0x3F800000.
    const std::uint64_t bits = (std::uint64_t{negative} << (8 * size - 1)) | (std::uint64_t{biased} << fractionBits) |
                               (field & ((std::uint64_t{1} << fractionBits) - 1));
    storeLittleEndian(bits, out, size);
}

std::uint64_t quietField(IeeeFormat format) {
    return format == IeeeFormat::f80 ? f80IntegerBit | (f80IntegerBit >> 1)
                                     : std::uint64_t{1} << (layoutOf(format).precision - 2);
}

void packInfinity(IeeeFormat format, bool negative, unsigned char* out) {
    packFields(format, negative, infiniteBiased(format), format == IeeeFormat::f80 ? f80IntegerBit : 0, out);
}

void packFinite(IeeeFormat format, bool negative, std::uint64_t mantissa, int exponent, unsigned char* out) {
    const Layout layout = layoutOf(format);
    // A clear top bit gives biased exponent 0 and the passed exponent is ignored, so such a
    // mantissa must already be scaled to the smallest exponent.
    const bool normal = (mantissa >> (layout.precision - 1)) != 0;
    packFields(format, negative, normal ? static_cast<unsigned>(exponent - layout.smallestExponent + 1) : 0, mantissa,
               out);
}

void packZero(IeeeFormat format, bool negative, unsigned char* out) { packFields(format, negative, 0, 0, out); }

void packNearestEven(IeeeFormat format, bool negative, std::uint64_t mantissa, long exponent, int restAgainstHalf,
                     unsigned char* out) {
    const Layout layout = layoutOf(format);
    const std::uint64_t largestMantissa = UINT64_MAX >> (64 - layout.precision);
    if (restAgainstHalf > 0 || (restAgainstHalf == 0 && (mantissa & 1) != 0)) {
        // Tested before the increment, since an f80 mantissa of all ones would wrap to 0. An f32
        // 0xFFFFFF rounded up becomes 2^23 with the exponent one higher. A largest subnormal needs
        // no such step: adding one sets its top bit, and packFinite then sees a normal value.
        if (mantissa != largestMantissa) {
            ++mantissa;
        } else {
            // Rounded up into the next binade.
            mantissa = std::uint64_t{1} << (layout.precision - 1);
            ++exponent;
        }
    }
    // Checked after rounding, because the carry above can itself push the largest finite value
    // over the limit.
    if (exponent > layout.largestExponent) {
        packInfinity(format, negative, out);
        return;
    }
    packFinite(format, negative, mantissa, static_cast<int>(exponent), out);
}

}  // namespace real48tool::ieee

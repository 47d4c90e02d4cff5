/*
 * Reads and writes the text of decimals, integers and six-byte hexadecimal images. A decimal
 * passes once through scanDecimal, which records offsets and powers of ten and reports faults as
 * values; parseDecimal turns those faults into failures. leadingDigits goes back to the text
 * through the recorded offsets, so it needs the very text that was scanned. On the way out,
 * formatDecimal and shortestDouble lay the text out in a local buffer and copy it into a string.
 */
#include "numbers/decimal_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "bits/bits.h"
#include "failures/text.h"

namespace real48tool {

namespace {

// A character below '0' wraps to a large unsigned value, so the one comparison checks both ends of
// the range.
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

}  // namespace

// On a fault only the fields set up to that point hold anything: the powers, zero and the
// significand are filled in just before none is returned.
DecimalFault scanDecimal(std::string_view text, DecimalScan& scan) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    scan.negative = false;
    if (p != end && (*p == '+' || *p == '-')) scan.negative = *p++ == '-';
    scan.digitsBegin = static_cast<std::size_t>(p - begin);
    // The digits before the point, then those after it, gathered into one
    // integer as they pass: its leading zeros add nothing, and it is exact
    // while at most nineteen digits follow them.
    std::uint64_t significand = 0;
    // A longer run wraps modulo 2^64, which unsigned arithmetic allows, so a reader must see
    // significant <= 19 before it uses the significand.
    const auto digits = [end, &significand](const char* q) {
        for (; q != end && isDigit(*q); ++q) significand = significand * 10 + static_cast<std::uint64_t>(*q - '0');
        return q;
    };
    const char* const whole = p;
    const char* const wholeEnd = p = digits(p);
    // Without a point, fraction and fractionEnd both stay at wholeEnd, and the fraction counts as
    // no digits.
    const char* fraction = p;
    if (p != end && *p == '.') {
        fraction = ++p;
        p = digits(p);
    }
    const char* const fractionEnd = p;
    const std::int64_t beforePoint = wholeEnd - whole;
    const std::int64_t count = beforePoint + (fractionEnd - fraction);
    scan.end = static_cast<std::size_t>(p - begin);
    if (count == 0) return DecimalFault::noDigits;
    scan.digitsEnd = scan.end;
    // The first digit that is not 0.
    const char* first = whole;
    while (first != wholeEnd && *first == '0') ++first;
    // An index among the digits with the point left out, so that it can be subtracted from count.
    std::int64_t firstNonZero = first - whole;
    if (first == wholeEnd) {
        first = fraction;
        while (first != fractionEnd && *first == '0') ++first;
        firstNonZero = beforePoint + (first - fraction);
    }
    const std::int64_t significant = count - firstNonZero;
    std::int64_t written = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        const char* const start = p;
        for (; p != end && isDigit(*p); ++p) {
            // Digits beyond the cap are still consumed, so a very long exponent is not taken for
            // text after the number.
            if (written < 1'000'000'000) written = written * 10 + (*p - '0');
        }
        scan.end = static_cast<std::size_t>(p - begin);
        if (p == start) return DecimalFault::exponentWithoutDigits;
        if (negativeExponent) written = -written;
    }
    scan.end = static_cast<std::size_t>(p - begin);
    if (p != end) return DecimalFault::textAfter;
    scan.zero = significant == 0;
    // For "0.0012", beforePoint is 1, count 5 and firstNonZero 3: the exponent is -4, leading is
    // -3 and two digits are significant, 12 * 10^-4.
    scan.exponent = written - (count - beforePoint);
    scan.leading = beforePoint - 1 - firstNonZero + written;
    scan.significand = significand;
    scan.significant = significant;
    return DecimalFault::none;
}

LeadingDigits leadingDigits(std::string_view text, const DecimalScan& scan) {
    if (scan.significant <= 19) return {scan.significand, scan.exponent, false};
    // The skip over zeros and the point has no bound of its own; it ends because a scan that is
    // not zero has another digit ahead.
    std::size_t i = scan.digitsBegin;
    while (text[i] == '0' || text[i] == '.') ++i;
    UInt128 digits = 0;
    int kept = 0;
    // 38 digits stay below 10^38 and so fit 128 bits.
    for (; kept < 38 && i < scan.digitsEnd; ++i) {
        if (text[i] == '.') continue;
        digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
        ++kept;
    }
    bool truncated = false;
    for (; i < scan.digitsEnd && !truncated; ++i) truncated = text[i] != '0' && text[i] != '.';
    // Each digit left out raises the power by one: of 40 significant digits 38 are kept, and the
    // exponent grows by 2. With 20 to 38 digits nothing is dropped and it stays as scanned.
    return {digits, scan.exponent + (scan.significant - kept), truncated};
}

DecimalText parseDecimal(std::string_view text) {
    DecimalScan scan;
    // No break stands between the fault cases: they rely on failValue not returning.
    switch (scanDecimal(text, scan)) {
        case DecimalFault::none: break;
        case DecimalFault::noDigits: failValue("not a decimal number");
        case DecimalFault::exponentWithoutDigits: failValue("an exponent without digits");
        case DecimalFault::textAfter: failValue(quoted(text.substr(scan.end)) + " after the number");
    }
    // Leading zeros are kept: "0.50" gives the digits "050" and the exponent -2. A caller that
    // counts significant digits skips them first.
    DecimalText decimal{scan.negative, {}, scan.exponent};
    decimal.digits.reserve(scan.digitsEnd - scan.digitsBegin);
    for (const char c : text.substr(scan.digitsBegin, scan.digitsEnd - scan.digitsBegin)) {
        if (c != '.') decimal.digits += c;
    }
    return decimal;
}

std::string formatDecimal(bool negative, std::string_view digits, long exponent) {
    char text[decimalRoom];
    return std::string(text, layOutDecimal(negative, digits, exponent, text));
}

char* layOutScientific(std::string_view scientific, char* out) {
    const bool negative = scientific[0] == '-';
    const char* first = scientific.data() + (negative ? 1 : 0);
    // The digits after the point, if any, up to the 'e'.
    const char* fraction = first + (first[1] == '.' ? 2 : 1);
    // The 'e' found from the end: the exponent has a sign and two digits or more.
    const char* end = scientific.data() + scientific.size();
    // With two exponent digits, as in "1.5e+20", this is the 'e' already; a third digit takes one
    // step back.
    const char* e = end - 4;
    while (*e != 'e') --e;
    // "1.5e+20" has count 2 and exponent 20, so its last digit stands for 10^19. In "5e-324"
    // fraction is the 'e' itself, and count is 1.
    const long count = 1 + (e - fraction);
    long exponent = 0;
    for (const char* p = e + 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (e[1] == '-') exponent = -exponent;
    return layOutDigits(negative, count, exponent - (count - 1), out, [first, fraction, count](char* at) {
        at[0] = *first;
        std::memcpy(at + 1, fraction, static_cast<std::size_t>(count - 1));
    });
}

Real48 parseHex(std::string_view text) {
    Real48 value{};
    if (text.size() == 12) {  // the common form, without blanks
        bool good = true;
        for (std::size_t i = 0; i < 12; i += 2) {
            const int high = hexDigitValue(text[i]);
            const int low = hexDigitValue(text[i + 1]);
            // The bitwise or is negative when either digit value is, so one test covers both.
            good &= (high | low) >= 0;
            value.bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
        }
        if (good) return value;
        // The loop below shifts digits into the bytes, so they must start from zero again. It also
        // accepts twelve characters that include blanks, far enough to name the exact fault.
        value = Real48{};
    }
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (count % 2 != 0) failValue("a blank inside a byte");
            continue;
        }
        const int digit = hexDigitValue(c);
        if (digit < 0) failValue(quoted(text.substr(i, 1)) + " is not a hexadecimal digit");
        // Checked before the store, since a thirteenth digit would index past the sixth byte.
        if (count == 12) failValue("more than 12 hexadecimal digits");
        value.bytes[count / 2] = static_cast<std::uint8_t>(value.bytes[count / 2] << 4 | digit);
        ++count;
    }
    if (count != 12) failValue("expected 12 hexadecimal digits (6 bytes), got " + std::to_string(count));
    return value;
}

std::string formatHex(const Real48& value) {
    std::string text;
    for (std::uint8_t byte : value.bytes) appendHexByte(byte, upperHexDigits, text);
    return text;
}

std::string shortestDouble(double value) {
    // The fewest digits that read back, from the C++ library's shortest
    // scientific form.
    char scientific[64];
    // The value must be finite, as layOutScientific searches for an 'e'. The longest texts, such
    // as "-2.2250738585072014e-308", have 24 characters, so the buffer suffices.
    const auto written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    char text[decimalRoom];
    return std::string(
        text, layOutScientific(std::string_view(scientific, static_cast<std::size_t>(written.ptr - scientific)), text));
}

std::int64_t parseInteger(std::string_view text, std::int64_t low, std::int64_t high) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const digits = p;
    // Nineteen digits never overflow 64 bits; beyond them every digit is
    // checked. The magnitude is kept up to 2^63, the most that an int64_t
    // can be given; more is out of range.
    std::uint64_t magnitude = 0;
    for (const char* fast = digits + std::min<std::ptrdiff_t>(end - digits, 19);
         p != fast && static_cast<unsigned char>(*p - '0') < 10; ++p) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p == digits) failValue("not an integer");
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    bool huge = magnitude > limit;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        // The test magnitude * 10 + digit > limit, rearranged so that it cannot overflow. For
        // "09223372036854775808" the first nineteen digits give 922337203685477580; a last digit 8
        // reaches 2^63 exactly and passes, a 9 makes it huge.
        if (magnitude > (limit - digit) / 10) huge = true;
        if (!huge) magnitude = magnitude * 10 + digit;
    }
    if (p != end) failValue(quoted(text.substr(static_cast<std::size_t>(p - text.data()))) + " after the integer");
    // 2^63 fits only with a minus sign, where the unsigned negation below yields the least
    // int64_t.
    huge = huge || (!negative && magnitude == limit);
    const std::int64_t value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    if (huge || value < low || value > high)
        failValue("out of range " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

}  // namespace real48tool

#include "numbers/decimal_text.h"

#include <array>
#include <charconv>
#include <cstring>

#include "bits/bits.h"
#include "failures/text.h"

namespace real48tool {

DecimalFault scanDecimal(std::string_view text, DecimalScan& scan) {
    std::size_t i = 0;
    scan.negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) scan.negative = text[i++] == '-';
    scan.digitsBegin = i;
    bool point = false;
    std::int64_t count = 0;
    std::int64_t beforePoint = 0;
    std::int64_t firstNonZero = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (c != '0' && firstNonZero < 0) firstNonZero = count;
            ++count;
            if (!point) ++beforePoint;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    scan.end = i;
    if (count == 0) return DecimalFault::noDigits;
    scan.digitsEnd = i;
    std::int64_t written = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        const std::size_t start = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (written < 1'000'000'000) written = written * 10 + (text[i] - '0');
        }
        scan.end = i;
        if (i == start) return DecimalFault::exponentWithoutDigits;
        if (negativeExponent) written = -written;
    }
    scan.end = i;
    if (i != text.size()) return DecimalFault::textAfter;
    scan.zero = firstNonZero < 0;
    scan.exponent = written - (count - beforePoint);
    scan.leading = beforePoint - 1 - firstNonZero + written;
    return DecimalFault::none;
}

DecimalText parseDecimal(std::string_view text) {
    DecimalScan scan;
    switch (scanDecimal(text, scan)) {
        case DecimalFault::none: break;
        case DecimalFault::noDigits: failValue("not a decimal number");
        case DecimalFault::exponentWithoutDigits: failValue("an exponent without digits");
        case DecimalFault::textAfter: failValue(quoted(text.substr(scan.end)) + " after the number");
    }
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
    const char* e = end - 4;
    while (*e != 'e') --e;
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
            good &= (high | low) >= 0;
            value.bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
        }
        if (good) return value;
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
    const auto written =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    char text[decimalRoom];
    return std::string(
        text, layOutScientific(std::string_view(scientific, static_cast<std::size_t>(written.ptr - scientific)), text));
}

std::int64_t parseInteger(std::string_view text, std::int64_t low, std::int64_t high) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9') failValue("not an integer");
    // The magnitude up to 2^63, the most that an int64_t can be given; more is out of range.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    bool huge = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) huge = true;
        if (!huge) magnitude = magnitude * 10 + digit;
    }
    if (i != text.size()) failValue(quoted(text.substr(i)) + " after the integer");
    huge = huge || (!negative && magnitude == limit);
    const std::int64_t value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    if (huge || value < low || value > high)
        failValue("out of range " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

}  // namespace real48tool

/*
 * Takes hexadecimal, decimal and integer text apart into bytes, digit strings and exponents, and
 * lays digits out as text again. The parsers read from left to right with one index and fail
 * unless the whole text is used up. shortestDouble gets its digits and exponent from std::to_chars
 * and hands them to formatDecimal, which chooses between the positional and the scientific layout.
 * The functions share nothing but the constant digit table.
 */
#include "decimal_text.h"

#include <array>
#include <charconv>

#include "text.h"

namespace real48tool {

namespace {

// The value of each byte as a hexadecimal digit, -1 for none: a table, since
// the digits of values come in no order a branch could learn.
constexpr std::array<signed char, 256> hexDigits = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                             : -1);
    }
    return table;
}();

// The cast keeps a byte above 7F from becoming a negative index where char is signed.
int hexDigit(char c) { return hexDigits[static_cast<unsigned char>(c)]; }

}  // namespace

// Leading and trailing zeros stay in digits, and the point only moves the exponent: "12.50e3"
// gives digits 1250 and exponent -2 + 3 = 1, which is 12500.
DecimalText parseDecimal(std::string_view text) {
    DecimalText decimal{false, {}, 0};
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) decimal.negative = text[i++] == '-';
    bool point = false;
    std::size_t count = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            decimal.digits += c;
            ++count;
            if (point) --decimal.exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (count == 0) failValue("not a decimal number");
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        const std::size_t start = i;
        long written = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // The value stops growing at ten digits, at most 9,999,999,999, but the loop still
            // consumes the rest, so a very long exponent is not mistaken for text after the
            // number.
            if (written < 1'000'000'000) written = written * 10 + (text[i] - '0');
        }
        if (i == start) failValue("an exponent without digits");
        decimal.exponent += negativeExponent ? -written : written;
    }
    // A second point ends the digit loop and is reported here: "1.2.3" fails with '.3' after the
    // number.
    if (i != text.size()) failValue(quoted(text.substr(i)) + " after the number");
    return decimal;
}

// digits * 10^exponent as text: positional for moderate exponents, else
// scientific with one digit before the point.
std::string formatDecimal(bool negative, const std::string& digits, long exponent) {
    std::string text = negative ? "-" : "";
    // Digits 125 with exponent -1 give 3 - 1 - 1 = 1, so two digits stand before the point: 12.5.
    // Digits 5 with exponent -3 give -3, so two zeros follow the point: 0.005.
    const long leading = static_cast<long>(digits.size()) + exponent - 1;  // power of ten of the first digit
    if (leading >= -5 && leading < 15) {
        if (exponent >= 0) {
            text += digits + std::string(static_cast<std::size_t>(exponent), '0');
        } else if (leading >= 0) {
            const auto point = static_cast<std::size_t>(leading + 1);
            text += digits.substr(0, point) + "." + digits.substr(point);
        } else {
            text += "0." + std::string(static_cast<std::size_t>(-leading - 1), '0') + digits;
        }
        return text;
    }
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += leading < 0 ? "e-" : "e+";
    const long magnitude = leading < 0 ? -leading : leading;
    if (magnitude < 10) text += "0";
    text += std::to_string(magnitude);
    return text;
}

Real48 parseHex(std::string_view text) {
    Real48 value{};
    if (text.size() == 12) {  // the common form, without blanks
        bool good = true;
        for (std::size_t i = 0; i < 12; i += 2) {
            const int high = hexDigit(text[i]);
            const int low = hexDigit(text[i + 1]);
            // hexDigit gives -1 for a bad character, and -1 in either operand makes the OR
            // negative.
            good &= (high | low) >= 0;
            value.bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
        }
        if (good) return value;
        // The slow loop shifts digits into these bytes, so they must be zero again. A text of 12
        // characters that gets here holds a character that is no digit; the loop then finds the
        // reason to report.
        value = Real48{};
    }
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (count % 2 != 0) failValue("a blank inside a byte");
            continue;
        }
        const int digit = hexDigit(c);
        if (digit < 0) failValue(quoted(text.substr(i, 1)) + " is not a hexadecimal digit");
        // Tested before the store, so count / 2 stays within the six bytes.
        if (count == 12) failValue("more than 12 hexadecimal digits");
        value.bytes[count / 2] = static_cast<std::uint8_t>(value.bytes[count / 2] << 4 | digit);
        ++count;
    }
    if (count != 12) failValue("expected 12 hexadecimal digits (6 bytes), got " + std::to_string(count));
    return value;
}

std::string formatHex(const Real48& value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : value.bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::string shortestDouble(double value) {
    // The fewest digits that read back, from the C++ library's shortest
    // scientific form, laid out as the tool lays out every decimal.
    std::array<char, 64> text{};
    // Expects a finite value: the steps below rely on the 'e' of the scientific form.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    const std::string_view written(text.data(), static_cast<std::size_t>(result.ptr - text.data()));
    const bool negative = written.front() == '-';
    const std::size_t e = written.find('e');
    std::string digits;
    for (char c : written.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    if (digits == "0") return negative ? "-0" : "0";
    long exponent = 0;
    // std::from_chars takes a minus but no plus, so a plus is stepped over.
    std::from_chars(written.data() + e + (written[e + 1] == '+' ? 2 : 1), written.data() + written.size(), exponent);
    // The exponent belongs to the first digit, formatDecimal wants that of the last: 1.25e-03
    // becomes digits 125 with -3 - 2 = -5, laid out as 0.00125.
    return formatDecimal(negative, digits, exponent - static_cast<long>(digits.size() - 1));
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
        // Asks whether magnitude * 10 + digit would pass the limit, without computing it. After
        // 922337203685477580 a digit 8 still fits and a 9 does not.
        if (magnitude > (limit - digit) / 10) huge = true;
        if (!huge) magnitude = magnitude * 10 + digit;
    }
    if (i != text.size()) failValue(quoted(text.substr(i)) + " after the integer");
    // 2^63 itself is valid only with a minus, as the lowest int64_t.
    huge = huge || (!negative && magnitude == limit);
    const std::int64_t value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    if (huge || value < low || value > high)
        failValue("out of range " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

}  // namespace real48tool

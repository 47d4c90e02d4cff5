#include "write_values.h"

namespace runtime {

namespace {

// Reads the digits of D in order, and "0" past its end.
class DigitReader {
public:
    explicit DigitReader(const DecimalDigits& digits) : digits_(digits) {}
    char next() { return position_ < digits_.count ? digits_.digits[position_++] : '0'; }

private:
    const DecimalDigits& digits_;
    int position_ = 0;
};

int layOutScientific(char* text, bool negative, int significant, const DecimalDigits& digits) {
    DigitReader reader(digits);
    int length = 0;
    text[length++] = negative ? '-' : ' ';
    text[length++] = reader.next();
    text[length++] = '.';
    for (int i = 1; i < significant; ++i) text[length++] = reader.next();
    text[length++] = 'E';
    text[length++] = digits.exponent < 0 ? '-' : '+';
    const int exponent = digits.exponent < 0 ? -digits.exponent : digits.exponent;
    text[length++] = static_cast<char>('0' + exponent / 10);
    text[length++] = static_cast<char>('0' + exponent % 10);
    return length;
}

int layOutFixed(char* text, bool negative, int decimals, const DecimalDigits& digits) {
    DigitReader reader(digits);
    int length = 0;
    if (negative) text[length++] = '-';
    if (digits.exponent < 0) {
        text[length++] = '0';
    } else {
        for (int i = 0; i <= digits.exponent; ++i) text[length++] = reader.next();
    }
    if (decimals > 0) {
        text[length++] = '.';
        int zeros = digits.exponent < -1 ? -digits.exponent - 1 : 0;
        if (zeros > decimals) zeros = decimals;
        for (int i = 0; i < zeros; ++i) text[length++] = '0';
        for (int i = zeros; i < decimals; ++i) text[length++] = reader.next();
    }
    return length;
}

}  // namespace

void writeReal(TextChannel& channel, Real48 value, std::int16_t width, std::int16_t decimals) {
    constexpr int maximumDigits = 11;
    int precision;
    if (decimals >= 0) {
        precision = decimals;
    } else {
        const int significant = width - 6 < 2 ? 2 : width - 6;
        precision = -significant;
    }
    if (precision > maximumDigits) precision = maximumDigits;
    if (precision < -maximumDigits) precision = -maximumDigits;

    const DecimalDigits digits = realToDigits(value, static_cast<std::int16_t>(precision));
    const bool negative = (value.bytes[5] & 0x80) != 0;
    char text[64];
    const int length = precision < 0 ? layOutScientific(text, negative, -precision, digits)
                                     : layOutFixed(text, negative, precision, digits);
    writeField(channel, text, static_cast<std::uint16_t>(length), width);
}

}  // namespace runtime

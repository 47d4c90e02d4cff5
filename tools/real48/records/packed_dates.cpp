/*
 * Converts between packed 16-bit date and time words and their text, in both directions. Going
 * out, a field's bytes are loaded as words, split into a Date or Time, checked, and only then
 * written as digits. Coming in, the text's shape is checked first, then its ranges, and the words
 * are packed and stored last. Both directions share dateFault and timeFault, so they accept the
 * same calendar dates and clock times. No state is kept between calls.
 */
#include "records/packed_dates.h"

#include <cstdint>

#include "bits/bits.h"

namespace real48tool {

namespace {

// The fields of a packed date and a packed time.
struct Date {
    unsigned year;  // 1980 to 2107
    unsigned month;
    unsigned day;
};
struct Time {
    unsigned hour;
    unsigned minute;
    unsigned second;  // twice the stored field
};

// The word must fit in 16 bits, which keeps the year at 2107 or below. Month can come out as 0 to
// 15 and day as 0 to 31, so the result needs dateFault before use. Example: 0x1427 gives 1980 +
// 10, month 1, day 7.
Date dateOf(std::uint32_t word) { return {1980 + (word >> 9), (word >> 5) & 0xF, word & 0x1F}; }
Time timeOf(std::uint32_t word) { return {word >> 11, (word >> 5) & 0x3F, 2 * (word & 0x1F)}; }

bool isLeap(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, since it indexes the table; dateFault tests it before calling here.
unsigned daysIn(unsigned year, unsigned month) {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

std::string twoDigits(unsigned n) { return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)}; }

// Why the date or time is none; empty when it is one.
std::string dateFault(const Date& d) {
    // An all-zero date word stops here with month 0, whereas an all-zero time word is a valid
    // 00:00:00.
    if (d.month < 1 || d.month > 12) return "month " + std::to_string(d.month) + " is no month";
    if (d.day < 1 || d.day > daysIn(d.year, d.month)) {
        return "day " + std::to_string(d.day) + " is no day of " + std::to_string(d.year) + "-" + twoDigits(d.month);
    }
    return {};
}

std::string timeFault(const Time& t) {
    if (t.hour > 23) return "hour " + std::to_string(t.hour) + " is no hour";
    if (t.minute > 59) return "minute " + std::to_string(t.minute) + " is no minute";
    if (t.second > 59) return "second " + std::to_string(t.second) + " is no second";
    return {};
}

// The halves of a field: a date-time's time is in its low 16 bits.
std::uint32_t wordOf(const unsigned char* field, unsigned half) {
    return static_cast<std::uint32_t>(loadLittleEndian(field + 2 * half, 2));
}

// Fills from the last digit back, so short values get leading zeros (7 in two digits is 07). No
// terminator is written.
char* putNumber(char* out, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

char* putDate(char* out, const Date& d) {
    out = putNumber(out, d.year, 4);
    *out++ = '-';
    out = putNumber(out, d.month, 2);
    *out++ = '-';
    return putNumber(out, d.day, 2);
}

char* putTime(char* out, const Time& t) {
    out = putNumber(out, t.hour, 2);
    *out++ = ':';
    out = putNumber(out, t.minute, 2);
    *out++ = ':';
    return putNumber(out, t.second, 2);
}

// The digits of text[at, at + count) as a number; false when they are not all digits.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
    // No bounds check is made here: callers test the text's size first. On failure value may hold
    // the digits read so far.
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = 10 * value + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

bool readDate(std::string_view text, std::uint32_t& word, std::string& why) {
    Date d{};
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digitsAt(text, 0, 4, d.year) ||
        !digitsAt(text, 5, 2, d.month) || !digitsAt(text, 8, 2, d.day)) {
        why = "not a date YYYY-MM-DD";
        return false;
    }
    // This has to come before the packing: below 1980 the unsigned subtraction would wrap, and
    // above 2107 the year would need more than its seven bits.
    if (d.year < 1980 || d.year > 2107) {
        why = "year " + std::to_string(d.year) + " outside 1980 to 2107, the years a packed date holds";
        return false;
    }
    why = dateFault(d);
    if (!why.empty()) return false;
    word = (d.year - 1980) << 9 | d.month << 5 | d.day;
    return true;
}

bool readTime(std::string_view text, std::uint32_t& word, std::string& why) {
    Time t{};
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !digitsAt(text, 0, 2, t.hour) ||
        !digitsAt(text, 3, 2, t.minute) || !digitsAt(text, 6, 2, t.second)) {
        why = "not a time HH:MM:SS";
        return false;
    }
    why = timeFault(t);
    if (!why.empty()) return false;
    // Odd seconds are refused, not rounded, so 58 is the largest accepted. 13:45:08 packs as 13 <<
    // 11 | 45 << 5 | 4, which is 0x6DA4.
    if (t.second % 2 != 0) {
        why = "second " + std::to_string(t.second) + " is odd: a packed time holds even seconds only";
        return false;
    }
    word = t.hour << 11 | t.minute << 5 | t.second / 2;
    return true;
}

}  // namespace

char* packedDateText(ColumnType type, const unsigned char* field, char* out) {
    // Checked before anything is written, so out is untouched when nullptr is returned.
    if (!packedDateFault(type, field).empty()) return nullptr;
    switch (type) {
        case ColumnType::fatDate: return putDate(out, dateOf(wordOf(field, 0)));
        case ColumnType::fatTime: return putTime(out, timeOf(wordOf(field, 0)));
        default:
            out = putDate(out, dateOf(wordOf(field, 1)));
            *out++ = 'T';
            return putTime(out, timeOf(wordOf(field, 0)));
    }
}

std::string packedDateFault(ColumnType type, const unsigned char* field) {
    switch (type) {
        case ColumnType::fatDate: return dateFault(dateOf(wordOf(field, 0)));
        case ColumnType::fatTime: return timeFault(timeOf(wordOf(field, 0)));
        // Any other type is taken as a date-time of four bytes; when both halves are wrong, the
        // date's reason is given.
        default: {
            std::string why = dateFault(dateOf(wordOf(field, 1)));
            return why.empty() ? timeFault(timeOf(wordOf(field, 0))) : why;
        }
    }
}

bool readPackedDate(ColumnType type, std::string_view text, unsigned char* field, std::string& why) {
    std::uint32_t date = 0;
    std::uint32_t time = 0;
    switch (type) {
        case ColumnType::fatDate:
            if (!readDate(text, date, why)) return false;
            storeLittleEndian(date, field, 2);
            return true;
        case ColumnType::fatTime:
            if (!readTime(text, time, why)) return false;
            storeLittleEndian(time, field, 2);
            return true;
        default:
            // The size test also guards text[10] and the substr(11) below.
            if (text.size() != 19 || text[10] != 'T') {
                why = "not a date and time YYYY-MM-DDTHH:MM:SS";
                return false;
            }
            if (!readDate(text.substr(0, 10), date, why) || !readTime(text.substr(11), time, why)) return false;
            // The field is written only after both halves have passed. 1990-01-07T13:45:08 becomes
            // 0x14276DA4, with the date in the high half.
            storeLittleEndian(date << 16 | time, field, 4);
            return true;
    }
}

}  // namespace real48tool

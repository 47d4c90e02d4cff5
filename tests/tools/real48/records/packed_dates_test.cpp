// Packed dates and times: every 16-bit word that is a date or a time, and
// only those, written as ISO 8601 text and read back into the same word;
// the boundaries of the calendar and the clock; the text that load refuses.
#include "records/packed_dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "cells.h"
#include "records/columns.h"

namespace {

using real48tool::columnOfType;
using real48tool::ColumnType;
using records_test::Bytes;
using records_test::cellText;
using records_test::Read;
using records_test::readText;

// Lays the word out low byte first, the order in which the column's bytes are compared here:
// 0x1427 with size 2 becomes 27 14. The size must not exceed 4, because shifting a 32-bit word by
// 32 or more is undefined.
Bytes bytesOf(std::uint32_t word, std::size_t size) {
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
    return bytes;
}

// Seven bits of years since 1980, four of month, five of day: 1990-01-07 is 10 * 512 + 1 * 32 + 7
// = 5159. Nothing is masked, so month 0 or 13 and day 0 or 31 pass through for the fault cases,
// but a month above 15 or a day above 31 would spill into the field above it.
std::uint32_t dateWord(unsigned year, unsigned month, unsigned day) { return (year - 1980) << 9 | month << 5 | day; }
// The last field counts steps of two seconds, so 13:45:08 is passed as (13, 45, 4) and gives 13 *
// 2048 + 45 * 32 + 4 = 28068. The fields are wide enough for the faulty hour 24, minute 60 and
// step 30 used below.
std::uint32_t timeWord(unsigned hour, unsigned minute, unsigned twoSeconds) {
    return hour << 11 | minute << 5 | twoSeconds;
}

// Every date word decodes exactly when the calendar of the standard
// library has its day, and its text reads back as the same word.
TEST(PackedDates, EveryDateWordIsADayOfTheCalendarOrNone) {
    const auto column = columnOfType("fatdate");
    std::size_t days = 0;
    // The counter is wider than the word it stands for: a 16-bit one would wrap to 0 after 0xFFFF
    // and never reach the bound.
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
        const unsigned year = 1980 + (word >> 9);
        // Four bits also hold 0 and 13 to 15, and the day's five bits hold 0, so the loop meets
        // words that no calendar day has.
        const unsigned month = (word >> 5) & 0xF;
        const unsigned day = word & 0x1F;
        const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                              std::chrono::day(day)};
        const Bytes bytes = bytesOf(word, 2);
        const std::string text = cellText(column, bytes);
        // Both directions are checked at once: a real day that is refused and an impossible one
        // that is written both stop the test, with the word and its text shown.
        ASSERT_EQ(!text.starts_with("error: "), ymd.ok()) << word << " " << text;
        if (!ymd.ok()) continue;
        ++days;
        // Comparing the bytes, and not only the absence of an error, proves that the text leads
        // back to this very word.
        ASSERT_EQ(readText(column, text), (Read{"", bytes})) << text;
    }
    // 1980-01-01 to 2107-12-31, both included.
    const auto first = std::chrono::sys_days{std::chrono::year(1980) / 1 / 1};
    const auto last = std::chrono::sys_days{std::chrono::year(2107) / 12 / 31};
    // The difference leaves out one end, hence the 1: 128 years of 365 days and 31 leap days (2100
    // has none) make 46751. Since days counts what the library accepts, this guards the loop's own
    // splitting of the word, not the column's decoding.
    EXPECT_EQ(days, static_cast<std::size_t>((last - first).count() + 1));
}

// Every time word decodes exactly when its hour, minute and second are of
// a day's clock, and reads back.
TEST(PackedDates, EveryTimeWordIsATimeOfDayOrNone) {
    const auto column = columnOfType("fattime");
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
        // The bit fields reach hour 31, minute 63 and step 31, so each needs its own limit. Step
        // 29 is second 58, the last one storable.
        const bool valid = (word >> 11) < 24 && ((word >> 5) & 0x3F) < 60 && (word & 0x1F) < 30;
        const Bytes bytes = bytesOf(word, 2);
        const std::string text = cellText(column, bytes);
        ASSERT_EQ(!text.starts_with("error: "), valid) << word << " " << text;
        if (valid) {
            ASSERT_EQ(readText(column, text), (Read{"", bytes})) << text;
        }
    }
}

// Each case goes from word to plain text, then to JSON Lines, and a good one back to its bytes, so
// one table fixes the wording of the faults and both output forms.
TEST(PackedDates, BoundariesAndFaults) {
    struct Case {
        const char* type;
        std::uint32_t word;
        std::string text;  // or the fault
    };
    // 2000 is a leap year and 2100 is not, which a rule of every fourth year would miss. Word 0
    // has both month 0 and day 0, and the month is the one reported. In a fatdatetime the date
    // takes the high 16 bits, so a time word alone leaves the date 0 and fails on its month.
    const Case cases[] = {
        {"fatdate", dateWord(1980, 1, 1), "1980-01-01"},
        {"fatdate", dateWord(2107, 12, 31), "2107-12-31"},
        {"fatdate", dateWord(1990, 1, 7), "1990-01-07"},
        {"fatdate", dateWord(2000, 2, 29), "2000-02-29"},
        {"fatdate", dateWord(1984, 2, 29), "1984-02-29"},
        {"fatdate", dateWord(1983, 2, 29), "error: day 29 is no day of 1983-02"},
        {"fatdate", dateWord(2100, 2, 29), "error: day 29 is no day of 2100-02"},
        {"fatdate", dateWord(2100, 2, 28), "2100-02-28"},
        {"fatdate", dateWord(1990, 4, 31), "error: day 31 is no day of 1990-04"},
        {"fatdate", dateWord(1990, 0, 1), "error: month 0 is no month"},
        {"fatdate", dateWord(1990, 13, 1), "error: month 13 is no month"},
        {"fatdate", dateWord(1990, 1, 0), "error: day 0 is no day of 1990-01"},
        {"fatdate", 0, "error: month 0 is no month"},
        {"fattime", timeWord(0, 0, 0), "00:00:00"},
        {"fattime", timeWord(23, 59, 29), "23:59:58"},
        {"fattime", timeWord(13, 45, 4), "13:45:08"},
        {"fattime", timeWord(23, 59, 30), "error: second 60 is no second"},
        {"fattime", timeWord(24, 0, 0), "error: hour 24 is no hour"},
        {"fattime", timeWord(12, 60, 0), "error: minute 60 is no minute"},
        {"fatdatetime", dateWord(1990, 1, 7) << 16 | timeWord(13, 45, 4), "1990-01-07T13:45:08"},
        {"fatdatetime", dateWord(2107, 12, 31) << 16 | timeWord(23, 59, 29), "2107-12-31T23:59:58"},
        {"fatdatetime", timeWord(13, 45, 4), "error: month 0 is no month"},
        {"fatdatetime", dateWord(1990, 1, 7) << 16 | timeWord(24, 0, 0), "error: hour 24 is no hour"},
    };
    for (const Case& c : cases) {
        const auto column = columnOfType(c.type);
        // The column supplies the width, so the same line serves the 16-bit types and the 32-bit
        // fatdatetime.
        const Bytes bytes = bytesOf(c.word, column.size());
        EXPECT_EQ(cellText(column, bytes), c.text) << c.type << " " << c.word;
        // In JSON Lines a good value is a quoted string, while a fault stays the same bare text as
        // in the plain form.
        EXPECT_EQ(cellText(column, bytes, {}, real48tool::RecordFormat::jsonl),
                  c.text.starts_with("error: ") ? c.text : "\"" + c.text + "\"");
        if (!c.text.starts_with("error: ")) {
            EXPECT_EQ(readText(column, c.text), (Read{"", bytes})) << c.text;
        }
    }
}

// Checks that the text's shape, its ranges and the even second each have a message of their own,
// which tells the user what to correct.
TEST(PackedDates, TextThatIsNoStorableDateOrTimeIsRefused) {
    struct Case {
        const char* type;
        const char* text;
        const char* error;
    };
    // "+990-01-07" has the right length and its dashes in place, so only a check for digits
    // refuses it. Day 32 would not even fit its five bits and must be refused rather than cut to
    // 0. Second 60 is even, so its fault comes from the range and not from the rule on odd
    // seconds.
    const Case cases[] = {
        {"fatdate", "1979-12-31", "year 1979 outside 1980 to 2107, the years a packed date holds"},
        {"fatdate", "2108-01-01", "year 2108 outside 1980 to 2107, the years a packed date holds"},
        {"fatdate", "1990-02-30", "day 30 is no day of 1990-02"},
        {"fatdate", "2100-02-29", "day 29 is no day of 2100-02"},
        {"fatdate", "1990-13-01", "month 13 is no month"},
        {"fatdate", "1990-00-01", "month 0 is no month"},
        {"fatdate", "1990-01-00", "day 0 is no day of 1990-01"},
        {"fatdate", "1990-01-32", "day 32 is no day of 1990-01"},
        {"fatdate", "1990-1-07", "not a date YYYY-MM-DD"},
        {"fatdate", "1990/01/07", "not a date YYYY-MM-DD"},
        {"fatdate", " 1990-01-07", "not a date YYYY-MM-DD"},
        {"fatdate", "+990-01-07", "not a date YYYY-MM-DD"},
        {"fatdate", "", "not a date YYYY-MM-DD"},
        {"fattime", "13:45:07", "second 7 is odd: a packed time holds even seconds only"},
        {"fattime", "23:59:59", "second 59 is odd: a packed time holds even seconds only"},
        {"fattime", "24:00:00", "hour 24 is no hour"},
        {"fattime", "12:60:00", "minute 60 is no minute"},
        {"fattime", "12:00:60", "second 60 is no second"},
        {"fattime", "13:45", "not a time HH:MM:SS"},
        {"fattime", "13:45:08.0", "not a time HH:MM:SS"},
        {"fatdatetime", "1990-01-07 13:45:08", "not a date and time YYYY-MM-DDTHH:MM:SS"},
        {"fatdatetime", "1990-01-07", "not a date and time YYYY-MM-DDTHH:MM:SS"},
        {"fatdatetime", "1990-01-07T13:45:09", "second 9 is odd: a packed time holds even seconds only"},
        {"fatdatetime", "1990-02-30T13:45:08", "day 30 is no day of 1990-02"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readText(columnOfType(c.type), c.text).error, c.error) << c.type << " " << c.text;
    }
}

// A field that is no date was dumped as an empty cell: against the
// template, the empty cell keeps its bytes; a date replaces them; where the
// template's field is a date, an empty cell is refused.
TEST(PackedDates, AnEmptyCellKeepsAFieldThatIsNoDate) {
    const auto column = columnOfType("fatdatetime");
    // Only month 13 is at fault, as 01:02:06 is a good time: one bad half makes the whole field no
    // date.
    const Bytes noDate = bytesOf(dateWord(1990, 13, 1) << 16 | timeWord(1, 2, 3), 4);
    // The bytes come back unchanged, the good time half included.
    EXPECT_EQ(readText(column, "", &noDate), (Read{"", noDate}));
    const Bytes date = bytesOf(dateWord(1990, 1, 7) << 16 | timeWord(13, 45, 4), 4);
    EXPECT_EQ(readText(column, "1990-01-07T13:45:08", &noDate), (Read{"", date}));
    // With a good date in the template, empty text gets the same message as any other text of the
    // wrong shape, so a cleared cell cannot silently keep the old date.
    EXPECT_EQ(readText(column, "", &date).error, "not a date and time YYYY-MM-DDTHH:MM:SS");
}

}  // namespace

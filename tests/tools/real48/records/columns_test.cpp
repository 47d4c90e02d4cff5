// Typed columns: the types and layouts that the options name, each type's
// cell written from its bytes and read back into them, and what a cell
// keeps of its template's field.
#include "records/columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cells.h"
#include "failures/failure.h"

namespace {

using real48tool::CellStyle;
using real48tool::Column;
using real48tool::columnOfType;
using records_test::Bytes;
using records_test::cellText;
using records_test::Read;
using records_test::readText;

TEST(Columns, TypesLayoutsAndTheirSizes) {
    struct Case {
        const char* type;
        std::size_t size;
    };
    for (const Case& c : {Case{"real48", 6}, Case{"i8", 1}, Case{"u16", 2}, Case{"i32", 4}, Case{"i64", 8},
                          Case{"f32", 4}, Case{"f64", 8}, Case{"f80", 10}, Case{"bool", 1}, Case{"char", 1},
                          Case{"string[20]", 21}, Case{"chars[3]", 3}, Case{"hex[5]", 5}}) {
        const Column column = columnOfType(c.type);
        EXPECT_EQ(column.size(), c.size) << c.type;
        EXPECT_EQ(real48tool::typeName(column), c.type);
    }
    for (const char* bad : {"", "i128", "string", "string[0]", "string[256]", "real48[2]", "hex[", "chars[x]"}) {
        EXPECT_THROW(columnOfType(bad), real48tool::Failure) << bad;
    }
    const std::vector<Column> layout = real48tool::parseLayout("id:u16,name:string[4],price:real48");
    ASSERT_EQ(layout.size(), 3U);
    EXPECT_EQ(layout[1].offset, 2);
    EXPECT_EQ(layout[2].offset, 7);
    EXPECT_EQ(real48tool::parseColumn("i16@4").name, "offset_4");
    EXPECT_EQ(real48tool::parseColumn("i16@4:b").name, "b");
    EXPECT_THROW(real48tool::checkColumns(real48tool::parseLayout("a:i16,a:i8")), real48tool::Failure);
    EXPECT_THROW(real48tool::checkColumns({real48tool::parseColumn("i16@0:a"), real48tool::parseColumn("i8@1:b")}),
                 real48tool::Failure);
}

// Each type's text of some bytes, and the same bytes from that text.
TEST(Columns, CellsReadBackToTheirBytes) {
    struct Case {
        const char* type;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"real48", {0x81, 0, 0, 0, 0, 0}, "1"},
        {"real48", {0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}, "3.14159265359"},
        {"real48", {0, 0, 0, 0, 0, 0}, "0"},
        {"i8", {0x80}, "-128"},
        {"u8", {0xFF}, "255"},
        {"i16", {0x00, 0x80}, "-32768"},
        {"u16", {0x34, 0x12}, "4660"},
        {"i32", {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"u32", {0x00, 0x28, 0x6B, 0xEE}, "4000000000"},
        {"i64", {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
        {"f32", {0, 0, 0xC0, 0x3F}, "1.5"},
        {"f64", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1"},
        {"bool", {1}, "true"},
        {"bool", {7}, "7"},
        {"char", {0x82}, "\u00E9"},
        {"string[4]", {2, 'h', 'i', 0, 0}, "hi"},
        {"chars[3]", {'a', 0, 0}, "a\u2400\u2400"},
        {"hex[3]", {0x00, 0xAB, 0x7F}, "00AB7F"},
    };
    for (const Case& c : cases) {
        const Column column = columnOfType(c.type);
        EXPECT_EQ(cellText(column, c.bytes), c.text) << c.type;
        EXPECT_EQ(readText(column, c.text), (Read{"", c.bytes})) << c.type << " " << c.text;
    }
}

// In the single-byte pages NUL and CR are written as their control
// pictures, U+2400 and U+240D, in CSV and JSON alike, and read back from
// them or from themselves; under utf-8 they stay as they are, and a
// control picture is its own three bytes.
TEST(Columns, NulAndCrAreWrittenAsControlPicturesInTheSingleBytePages) {
    using real48tool::Encoding;
    using real48tool::RecordFormat;
    struct Case {
        const char* type;
        Encoding encoding;
        Bytes bytes;
        std::string csv;
        std::string json;
        std::vector<std::string> alsoRead;  // other texts of the same bytes
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"char", Encoding::cp437, {0x00}, "\u2400", "\"\u2400\"", {nul}},
        {"char", Encoding::cp850, {0x0D}, "\u240D", "\"\u240D\"", {"\r"}},
        {"char", Encoding::latin1, {0x0D}, "\u240D", "\"\u240D\"", {"\r"}},
        // The LF of a CR LF is as it was: the cell stays quoted for it.
        {"string[6]",
         Encoding::cp437,
         {4, 'a', 0x0D, 0x0A, 'b', 0, 0},
         "\"a\u240D\nb\"",
         "\"a\u240D\\nb\"",
         {"a\r\nb", "a\u240D\nb"}},
        // Padding NUL bytes, a NUL inside, and a CR alone: no quotes.
        {"chars[6]",
         Encoding::latin1,
         {'n', 0, 'l', 0x0D, 0, 0},
         "n\u2400l\u240D\u2400\u2400",
         "\"n\u2400l\u240D\u2400\u2400\"",
         {std::string("n\0l\r\0\0", 6), "n\u2400l\r" + nul + "\u2400"}},
        // utf-8: NUL and CR as they are, and a control picture is text.
        {"chars[4]", Encoding::utf8, {'a', 0, 0x0D, 0}, std::string("\"a\0\r\0\"", 6), "\"a\\u0000\\r\\u0000\"", {}},
        {"string[4]", Encoding::utf8, {3, 0xE2, 0x90, 0x80, 0}, "\u2400", "\"\u2400\"", {}},
    };
    for (const Case& c : cases) {
        Column column = columnOfType(c.type);
        column.name = "c";
        const CellStyle style{c.encoding, false};
        EXPECT_EQ(cellText(column, c.bytes, style), c.csv) << c.type;
        EXPECT_EQ(cellText(column, c.bytes, style, RecordFormat::jsonl), c.json) << c.type;
        // The text of the cell (a quoted CSV cell's inside), and the others.
        std::vector<std::string> texts = c.alsoRead;
        texts.push_back(c.csv.starts_with('"') ? c.csv.substr(1, c.csv.size() - 2) : c.csv);
        for (const std::string& text : texts) {
            EXPECT_EQ(readText(column, text, nullptr, style), (Read{"", c.bytes})) << c.type << " " << text;
            EXPECT_EQ(readText(column, text, &c.bytes, style), (Read{"", c.bytes})) << c.type << " " << text;
        }
    }
    // The other control characters stay as they are, and the other pictures
    // are no character of a page.
    const Column one = columnOfType("char");
    EXPECT_EQ(cellText(one, {0x0A}), "\"\n\"");
    EXPECT_EQ(cellText(one, {0x01}), "\x01");
    EXPECT_EQ(readText(one, "\u240A").error, "a character that the code page cannot encode");
}

TEST(Columns, CellsThatDoNotReadSayWhy) {
    struct Case {
        const char* type;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"real48", "1e39", "too large for Real48 (the largest is about 1.7014118346e+38)"},
        {"real48", "", "not a decimal number"},
        {"i8", "128", "out of range -128 to 127"},
        {"u16", "-1", "out of range 0 to 65535"},
        {"f32", "1e39",
         "out of range: too large for f32 (the largest finite value is about 3.4028235e+38; inf and -inf are "
         "written so)"},
        {"bool", "yes", "not false, true or a number from 0 to 255"},
        {"char", "ab", "not one character"},
        {"string[2]", "abc", "3 bytes, longer than 2"},
        {"hex[2]", "ABC", "expected 4 hexadecimal digits, got 3"},
        {"hex[2]", "ABCG", "not hexadecimal digits"},
        {"hex[1]", "+A", "not hexadecimal digits"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readText(columnOfType(c.type), c.text).error, c.error) << c.type << " " << c.text;
    }
}

// A field that dump could not decode was left as an empty cell (null in
// JSON): read back against its template, the empty cell gives back the
// original's bytes, whatever they are; any other text replaces them.
TEST(Columns, AnEmptyCellKeepsAFieldThatDoesNotDecode) {
    struct Case {
        const char* type;
        Bytes original;  // no text of it
        CellStyle style;
    };
    const Case cases[] = {
        {"string[3]", {9, 'a', 'b', 'c'}, {}},  // a length above the capacity
        {"chars[2]", {0xFF, 0xFE}, {real48tool::Encoding::utf8, false}},
        {"char", {0x80}, {real48tool::Encoding::utf8, false}},
    };
    for (const Case& c : cases) {
        const Column column = columnOfType(c.type);
        ASSERT_FALSE(real48tool::decodes(column, c.original.data(), c.style)) << c.type;
        EXPECT_EQ(readText(column, "", &c.original, c.style), (Read{"", c.original})) << c.type;
        Bytes written = readText(column, "z", nullptr, c.style).bytes;
        EXPECT_EQ(readText(column, "z", &c.original, c.style), (Read{"", written})) << c.type;
    }
    // Where the original does decode, an empty cell is an empty text.
    const Column text = columnOfType("string[3]");
    const Bytes decodable = {2, 'a', 'b', 0};
    EXPECT_EQ(readText(text, "", &decodable), (Read{"", {0, 0, 0, 0}}));
    const Column real = columnOfType("real48");
    const Bytes one = {0x81, 0, 0, 0, 0, 0};
    EXPECT_EQ(readText(real, "", &one).error, "not a decimal number");
}

// Every zero is the same value: a cell that reads as zero keeps a zero
// template field as it is, the bytes after its exponent byte included,
// however the zero is written; a zero over a value that is not zero is
// six zero bytes.
TEST(Columns, AZeroKeepsTheTemplatesZeroBytes) {
    const Column real = columnOfType("real48");
    const Bytes zero = {0, 0x11, 0x22, 0, 0, 0x80};
    for (const char* text : {"0", "0.0", "-0", "0e7", "1e-60"}) {
        EXPECT_EQ(readText(real, text, &zero), (Read{"", zero})) << text;
    }
    const Bytes one = {0x81, 0, 0, 0, 0, 0};
    EXPECT_EQ(readText(real, "0.0", &one), (Read{"", {0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(readText(real, "1", &zero), (Read{"", one}));
    // The same for an IEEE value equal to the template's: its bytes stay.
    const Column f64 = columnOfType("f64");
    const Bytes nan = {1, 0, 0, 0, 0, 0, 0xF8, 0x7F};
    EXPECT_EQ(readText(f64, "nan", &nan), (Read{"", nan}));
}

}  // namespace

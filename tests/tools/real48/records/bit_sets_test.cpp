// Sets: the members a bit map holds, listed in CSV and JSON and read back
// from either; the bits of no declared member shown by no cell and kept
// from the template; set[LO..HI] and the sets that are refused.
#include "records/bit_sets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cells.h"
#include "failures/failure.h"
#include "records/columns.h"

namespace {

using real48tool::Column;
using real48tool::columnOfType;
using real48tool::ColumnType;
using real48tool::Enumeration;
using real48tool::RecordFormat;
using records_test::Bytes;
using records_test::cellText;
using records_test::Read;
using records_test::readText;

// Builds a set column whose members are the values of an enumeration instead of a LO..HI range.
// The column is always called "flags", which is the name the refusal messages further down expect.
Column setOf(Enumeration names, std::size_t bytes) {
    Column column(ColumnType::set, bytes, 0, "flags");
    column.names = std::make_shared<const Enumeration>(std::move(names));
    return column;
}

TEST(BitSets, TheRangeGivesTheBytesAndTheFirstBit) {
    struct Case {
        const char* type;
        std::size_t size;
        std::int64_t bitBase;
    };
    // The field covers whole bytes, from the one holding LO to the one holding HI, and bitBase is
    // LO rounded down to a multiple of 8. For set[17..40] those are bytes 2 to 5, so 4 bytes with
    // bit 0 standing for member 16; set[7..8] straddles a byte boundary and needs 2.
    for (const Case& c : {Case{"set[0..31]", 4, 0}, Case{"set[0..255]", 32, 0}, Case{"set[8..15]", 1, 8},
                          Case{"set[7..8]", 2, 0}, Case{"set[5..5]", 1, 0}, Case{"set[17..40]", 4, 16}}) {
        const Column column = columnOfType(c.type);
        EXPECT_EQ(column.size(), c.size) << c.type;
        EXPECT_EQ(column.bitBase, c.bitBase) << c.type;
        // The name keeps the declared bounds, not the byte-rounded ones, so it can be parsed again
        // to the same column.
        EXPECT_EQ(real48tool::typeName(column), c.type);
    }
    // 255 is the highest member accepted, as set[0..255] above shows; the others lack a bound or
    // bracket, run backwards, go negative or are not numbers.
    for (const char* bad :
         {"set", "set[]", "set[5]", "set[5..3]", "set[0..256]", "set[-1..3]", "set[1...3]", "set[a..b]", "set[0..7"}) {
        EXPECT_THROW(columnOfType(bad), real48tool::Failure) << bad;
    }
}

TEST(BitSets, TheMembersOfTheField) {
    const Column small = columnOfType("set[1..29]");  // bits 0, 30 and 31 are no members
    const Column high = columnOfType("set[17..40]");  // bit 0 of byte 0 is member 16
    struct Case {
        const Column* column;
        Bytes bytes;
        const char* csv;
        const char* json;
    };
    // Bits count from the least significant one of byte 0. In {0x22, 0x81, 0, 0}, 0x22 gives 1 and
    // 5, and 0x81 in byte 1 gives 8 and 15. For the high column 0x02 is 16 + 1 = 17, and bit 0 of
    // byte 3 is 16 + 24 = 40.
    const Case cases[] = {
        {&small, {0, 0, 0, 0}, "", "[]"},
        {&small, {0x22, 0x81, 0, 0}, "1 5 8 15", "[1,5,8,15]"},
        {&small,
         {0xFE, 0xFF, 0xFF, 0x3F},
         "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29",
         "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29]"},
        {&high, {0x02, 0, 0, 0x01}, "17 40", "[17,40]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellText(*c.column, c.bytes), c.csv);
        EXPECT_EQ(cellText(*c.column, c.bytes, {}, RecordFormat::jsonl), c.json);
        // No format is passed when reading, so the text itself must tell a JSON array from a CSV
        // list.
        EXPECT_EQ(readText(*c.column, c.csv), (Read{"", c.bytes})) << c.csv;
        EXPECT_EQ(readText(*c.column, c.json), (Read{"", c.bytes})) << c.json;
    }
    // Bits of no member are in no cell.
    EXPECT_EQ(cellText(small, {0xFF, 0, 0, 0xC0}), "1 2 3 4 5 6 7");
    // Byte 0 spans 16 to 23 and loses 16; byte 3 spans 40 to 47 and keeps only 40.
    EXPECT_EQ(cellText(high, {0xFF, 0, 0, 0xFF}), "17 18 19 20 21 22 23 40");
    // Any order, repeated members, runs of spaces, JSON strings of numbers.
    EXPECT_EQ(readText(small, " 15  8 1 5 5 "), (Read{"", {0x22, 0x81, 0, 0}}));
    EXPECT_EQ(readText(small, "[ \"15\", 8 ,1,5 ]"), (Read{"", {0x22, 0x81, 0, 0}}));
}

TEST(BitSets, MembersOfAnEnumerationByName) {
    const Column flags = setOf({{{0, "bold"}, {3, "italic"}, {9, "under\"lined"}, {15, "a,b"}}, "Style"}, 2);
    EXPECT_EQ(real48tool::typeName(flags), "set of Style");
    // The comma and the quote in the names force CSV quoting of the whole cell, with the inner
    // quote doubled.
    EXPECT_EQ(cellText(flags, {0x09, 0x82}), "\"bold italic under\"\"lined a,b\"");
    EXPECT_EQ(cellText(flags, {0x09, 0x82}, {}, RecordFormat::jsonl),
              "[\"bold\",\"italic\",\"under\\\"lined\",\"a,b\"]");
    // These bytes are the exact complement of {0x09, 0x82}, so every bit without a name is set and
    // every named one is clear.
    EXPECT_EQ(cellText(flags, {0xF6, 0x7D}), "");  // only bits of no value
    // The text here is already free of CSV quoting. Only spaces separate members, so "a,b" stays
    // one name.
    EXPECT_EQ(readText(flags, "bold italic under\"lined a,b"), (Read{"", {0x09, 0x82}}));
    EXPECT_EQ(readText(flags, "[\"bold\",\"\\u0069talic\",\"under\\\"lined\",\"a,b\"]"), (Read{"", {0x09, 0x82}}));
    EXPECT_EQ(readText(flags, "3 bold"), (Read{"", {0x09, 0}}));  // a value's number too
}

TEST(BitSets, CellsThatAreNoSetOfItsMembersSayWhy) {
    const Column small = columnOfType("set[1..29]");
    const Column flags = setOf({{{0, "bold"}, {3, "italic"}}, "Style"}, 1);
    struct Case {
        const Column* column;
        const char* text;
        const char* error;
    };
    // Members 0 and 30 have bits in the four bytes, yet the declared range decides. Likewise bit 1
    // of the Style set exists but has no value, so its number is refused too. Names match by exact
    // case.
    const Case cases[] = {
        {&small, "0", "member 0 is not one of set[1..29]"},
        {&small, "30", "member 30 is not one of set[1..29]"},
        {&small, "1,2", "not a member number: '1,2'"},
        {&small, "x", "not a member number: 'x'"},
        {&small, "[1 2]", "not a JSON array of members: a value not followed by ',' or ']'"},
        {&small, "[1,[2]]", "not a JSON array of members: a nested object or array in the array"},
        {&small, "[1] 2", "not a JSON array of members: text after the array"},
        {&small, "[true]", "a JSON array of members holding true"},
        {&small, "[\"1", "not a JSON array of members: a string not closed on its line"},
        {&flags, "bold Bold", "no member named 'Bold'"},
        {&flags, "1", "member 1 is not one of set of Style"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readText(*c.column, c.text).error, c.error) << c.text;
    }
}

// Load writes the members that the cell lists, and takes every other bit
// from the template: an unchanged cell gives back every byte.
TEST(BitSets, TheTemplateKeepsTheBitsOfNoMember) {
    const Column small = columnOfType("set[1..29]");
    const Bytes original = {0xC3, 0x00, 0x00, 0xC0};  // members 1, 6 and 7; bits 0, 30, 31
    EXPECT_EQ(readText(small, "1 6 7", &original), (Read{"", original}));
    EXPECT_EQ(readText(small, "[7,1,6]", &original), (Read{"", original}));
    // Members 1, 6 and 7 are cleared while bits 0, 30 and 31 stay: 0x01 | 0x04 = 0x05 in byte 0,
    // and 0xC0 | 0x20 = 0xE0 in byte 3.
    EXPECT_EQ(readText(small, "2 29", &original), (Read{"", {0x05, 0x00, 0x00, 0xE0}}));
    // An empty cell is a valid empty set: it clears the members, not the whole field.
    EXPECT_EQ(readText(small, "", &original), (Read{"", {0x01, 0x00, 0x00, 0xC0}}));
    EXPECT_EQ(readText(small, ""), (Read{"", {0, 0, 0, 0}}));
    const Column flags = setOf({{{0, "bold"}, {3, "italic"}}, "Style"}, 1);
    const Bytes styled = {0xFF};
    // Only bold is cleared; the six unnamed bits come from the template.
    EXPECT_EQ(readText(flags, "italic", &styled), (Read{"", {0xFE}}));
}

TEST(BitSets, SetsThatCannotBeWrittenAreRefused) {
    Column none(ColumnType::set, 0, 0, "flags");
    Column outside = columnOfType("set[0..7]");
    outside.name = "flags";
    // Parsing a type derives the size from the range, so the mismatch has to be made by hand: one
    // byte holds members 0 to 7 only.
    outside.lastMember = 8;
    struct Case {
        Column column;
        const char* error;
    };
    // A name with a space could not be read back, as spaces separate members in a CSV cell. Its
    // empty error text means that only the throw is checked, not the wording.
    const Case cases[] = {
        {none, "the set of column 'flags' has no bytes"},
        {outside, "the set of column 'flags': member 8 is outside its bits, members 0 to 7"},
        {setOf({{{-1, "a"}}, ""}, 1), "the set of column 'flags': 'a' = -1 is outside its bits, members 0 to 7"},
        {setOf({{{0, "two words"}}, ""}, 1), ""},
    };
    for (const Case& c : cases) {
        try {
            real48tool::checkColumns({c.column});
            ADD_FAILURE() << c.error;
        } catch (const real48tool::Failure& failure) {
            if (*c.error != '\0') {
                EXPECT_EQ(std::string(failure.what()), c.error);
            }
        }
    }
}

}  // namespace

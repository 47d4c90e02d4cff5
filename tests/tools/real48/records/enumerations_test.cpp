// Enumerations: a value's cell is its name, or its number where it has
// none, in CSV and JSON; either reads back; the declarations that a cell
// could not be told apart in are refused.
#include "records/enumerations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cells.h"
#include "failures/failure.h"
#include "records/columns.h"

namespace {

using real48tool::Column;
using real48tool::ColumnType;
using real48tool::Enumeration;
using real48tool::RecordFormat;
using records_test::Bytes;
using records_test::cellText;
using records_test::Read;
using records_test::readText;

Column enumeration(ColumnType base, Enumeration names) {
    Column column(ColumnType::enumeration, 0, 0, "kind");
    column.base = base;
    column.names = std::make_shared<const Enumeration>(std::move(names));
    return column;
}

TEST(Enumerations, ANameOrTheNumberOfAValueWithoutOne) {
    const Column kind = enumeration(ColumnType::u8, {{{0, "none"}, {1, "retail"}, {5, "wholesale"}}, "Kind"});
    const Column level = enumeration(ColumnType::i16, {{{-2, "low"}, {0, "zero"}, {300, "high"}, {-2, "deep"}}, ""});
    struct Case {
        const Column* column;
        Bytes bytes;
        const char* csv;
        const char* json;
    };
    const Case cases[] = {
        {&kind, {0}, "none", "\"none\""},
        {&kind, {5}, "wholesale", "\"wholesale\""},
        {&kind, {2}, "2", "2"},
        {&kind, {255}, "255", "255"},
        {&level, {0xFE, 0xFF}, "low", "\"low\""},  // the first name of -2
        {&level, {0x2C, 0x01}, "high", "\"high\""},
        {&level, {0xFF, 0xFF}, "-1", "-1"},
        {&level, {0x00, 0x80}, "-32768", "-32768"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellText(*c.column, c.bytes), c.csv);
        EXPECT_EQ(cellText(*c.column, c.bytes, {}, RecordFormat::jsonl), c.json);
        EXPECT_EQ(readText(*c.column, c.csv), (Read{"", c.bytes})) << c.csv;
    }
    // Load takes the number of a named value too, and every name of a value.
    EXPECT_EQ(readText(kind, "5"), (Read{"", {5}}));
    EXPECT_EQ(readText(level, "deep"), (Read{"", {0xFE, 0xFF}}));
    EXPECT_EQ(readText(kind, "Retail").error, "neither a name of Kind nor its number: not an integer");
    EXPECT_EQ(readText(kind, "256").error, "neither a name of Kind nor its number: out of range 0 to 255");
    EXPECT_EQ(readText(level, "40000").error,
              "neither a name of enum of i16 nor its number: out of range -32768 to 32767");
    EXPECT_EQ(real48tool::typeName(kind), "Kind");
    EXPECT_EQ(kind.size(), 1U);
    EXPECT_EQ(level.size(), 2U);
}

// Names that need quoting in CSV, and escaping in JSON, are written so.
TEST(Enumerations, NamesAreQuotedAndEscapedAsTextIs) {
    const Column odd = enumeration(ColumnType::u8, {{{1, "a,b"}, {2, "say\"so\""}, {3, "caf\u00E9"}}, ""});
    EXPECT_EQ(cellText(odd, {1}), "\"a,b\"");
    EXPECT_EQ(cellText(odd, {2}), "\"say\"\"so\"\"\"");
    EXPECT_EQ(cellText(odd, {2}, {}, RecordFormat::jsonl), "\"say\\\"so\\\"\"");
    EXPECT_EQ(cellText(odd, {3}, {}, RecordFormat::jsonl), "\"caf\u00E9\"");
    EXPECT_EQ(readText(odd, "a,b"), (Read{"", {1}}));
}

TEST(Enumerations, DeclarationsThatCellsCouldNotTellApartAreRefused) {
    struct Case {
        ColumnType base;
        Enumeration names;
        const char* error;
    };
    const Case cases[] = {
        {ColumnType::u8, {{}, ""}, "the enumeration of column 'kind' has no names"},
        {ColumnType::f32, {{{0, "a"}}, ""}, "the enumeration of column 'kind' is not of an integer type"},
        {ColumnType::u8, {{{256, "big"}}, ""}, "the enumeration of column 'kind': 'big' = 256 is outside u8"},
        {ColumnType::i8, {{{-129, "low"}}, ""}, "the enumeration of column 'kind': 'low' = -129 is outside i8"},
        {ColumnType::u8, {{{0, "a"}, {1, "a"}}, ""}, "the enumeration of column 'kind' names two values 'a'"},
    };
    for (const Case& c : cases) {
        try {
            real48tool::checkColumns({enumeration(c.base, c.names)});
            ADD_FAILURE() << c.error;
        } catch (const real48tool::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.error);
        }
    }
    // A name that a cell could not tell from a number, a list or another name.
    for (const char* name : {"", "5", "-x", "+x", "[x", "two words", "tab\there", "\x7F"}) {
        EXPECT_THROW(real48tool::checkColumns({enumeration(ColumnType::u8, {{{0, name}}, ""})}), real48tool::Failure)
            << name;
    }
    EXPECT_NO_THROW(
        real48tool::checkColumns({enumeration(ColumnType::i64, {{{INT64_MIN, "a"}, {INT64_MAX, "b9"}}, ""})}));
    EXPECT_THROW(real48tool::columnOfType("enum"), real48tool::Failure);
}

}  // namespace

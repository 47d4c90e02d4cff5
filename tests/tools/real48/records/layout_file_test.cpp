// Layout files: the columns a declaration compiles into (full names,
// offsets, JSON paths, the conditions of variant parts), and each error
// with the place it names.
#include "records/layout_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"

namespace {

using real48tool::Column;
using real48tool::Layout;
using real48tool::parseLayoutFile;

// "OFFSET TYPE NAME PATH" for each column, the path's steps joined by '/'.
std::vector<std::string> describe(const Layout& layout) {
    // Makes one line of text per column, so that a failed comparison shows whole columns side by
    // side. A step without a name is an array index, printed as declared: people[0].tags[-1] has
    // the path people/0/tags/-1/.
    std::vector<std::string> out;
    for (const Column& column : layout.columns) {
        std::string line = std::to_string(column.offset) + " " + real48tool::typeName(column) + " " + column.name + " ";
        for (const real48tool::PathStep& step : column.path) {
            line += step.name.empty() ? std::to_string(step.index) : step.name;
            line += '/';
        }
        out.push_back(line);
    }
    return out;
}

// Returns the message as a string of its own, made before the exception is gone, and checks on the
// way that the failure counts as one of usage. A text that parses gives "no error", which then
// shows up as a mismatch in the caller.
std::string errorOf(std::string_view text) {
    try {
        parseLayoutFile(text, "f.layout");
    } catch (const real48tool::Failure& why) {
        EXPECT_EQ(why.status(), real48tool::usageFailure);
        return why.what();
    }
    return "no error";
}

TEST(LayoutFile, FieldsArraysAndRecordsCompileIntoFlatColumns) {
    // The text mixes the ways to separate fields (line ends and ';'), named and inline records,
    // and arrays with a count, a range and two dimensions.
    const Layout layout = parseLayoutFile(
        "# a declaration\n"
        "record Address      # reusable\n"
        "  street: string[3]\n"
        "  zip: u16\n"
        "end\n"
        "id: u16\n"
        "months: array[1..3] of u8\n"
        "grid: array[1..2, 0..1] of i8\n"
        "home: Address; work: Address\n"
        "pad 2\n"
        "total: real48 @ 40\n"
        "people: array[2] of record\n"
        "  age: u8\n"
        "  tags: array[-1..0] of char\n"
        "end\n",
        "t");
    // The last field starts at 46, right after the 6 bytes of total at 40, and holds two elements
    // of 1 + 2 bytes: 46 + 2 * 3 = 52.
    EXPECT_EQ(layout.recordSize, 52);
    const std::vector<std::string> expected = {
        "0 u16 id id/",
        "2 u8 months[1] months/1/",
        "3 u8 months[2] months/2/",
        "4 u8 months[3] months/3/",
        "5 i8 grid[1][0] grid/1/0/",
        "6 i8 grid[1][1] grid/1/1/",
        "7 i8 grid[2][0] grid/2/0/",
        "8 i8 grid[2][1] grid/2/1/",
        "9 string[3] home.street home/street/",
        "13 u16 home.zip home/zip/",
        "15 string[3] work.street work/street/",
        "19 u16 work.zip work/zip/",
        "40 real48 total total/",
        "46 u8 people[0].age people/0/age/",
        "47 char people[0].tags[-1] people/0/tags/-1/",
        "48 char people[0].tags[0] people/0/tags/0/",
        "49 u8 people[1].age people/1/age/",
        "50 char people[1].tags[-1] people/1/tags/-1/",
        "51 char people[1].tags[0] people/1/tags/0/",
    };
    // Offsets follow from the sizes: string[3] takes 4 bytes, so home.street at 9 puts home.zip at
    // 13. In grid the last index runs fastest. A plain count such as array[2] numbers from 0,
    // while a range keeps its own bounds, negative ones too. The columns come out flat, one for
    // each element.
    EXPECT_EQ(describe(layout), expected);
    // No field here lies in a case, so none may carry a condition.
    for (const Column& column : layout.columns) EXPECT_FALSE(column.condition) << column.name;
}

TEST(LayoutFile, SizeAndOffsetsPlaceFields) {
    // A field without '@' follows the one declared just before it, not the furthest one: c lands
    // at 2, behind a (bytes 0 and 1), although b is at 8. The columns keep the order of
    // declaration, and the stated size of 16 stands although the fields end at 9.
    const Layout layout = parseLayoutFile("size 16\nb: u8 @ 8\na: u16 @ 0\nc: u8\n", "t");
    EXPECT_EQ(layout.recordSize, 16);
    EXPECT_EQ(describe(layout), (std::vector<std::string>{"8 u8 b b/", "0 u16 a a/", "2 u8 c c/"}));
    // A record type's size pads each element of an array of it.
    const Layout padded = parseLayoutFile("record R\n size 4\n x: u8\nend\nr: array[2] of R\n", "t");
    // x fills one byte of R, but the stated size of 4 sets the stride, so the second element
    // starts at 4.
    EXPECT_EQ(describe(padded), (std::vector<std::string>{"0 u8 r[0].x r/0/x/", "4 u8 r[1].x r/1/x/"}));
    EXPECT_EQ(padded.recordSize, 8);
    // Padding after the last field is the record's too.
    EXPECT_EQ(parseLayoutFile("a: u8\npad 3\n", "t").recordSize, 4);
    // The stride counts the padding as well: 1 byte of x and 1 of pad put r[1].x at 2.
    EXPECT_EQ(parseLayoutFile("record R\n x: u8\n pad 1\nend\nr: array[2] of R\n", "t").columns[1].offset, 2);
}

TEST(LayoutFile, VariantFormsLieOverOneAnotherUnderTheirTagsCondition) {
    // Three forms share the bytes after kind: one with a single label, one with two labels and two
    // fields, and one for all other values.
    const Layout layout = parseLayoutFile(
        "kind: u8\n"
        "case kind\n"
        "  1:\n"
        "    price: real48\n"
        "  2, 7:\n"
        "    discount: u8\n"
        "    minimum: u16\n"
        "  else:\n"
        "    raw: hex[8]\n"
        "end\n"
        "after: u8\n",
        "t");
    // Each form starts again at 1, right after the tag. The longest one, raw with 8 bytes, decides
    // where the common part goes on: after is at 1 + 8 = 9.
    EXPECT_EQ(describe(layout),
              (std::vector<std::string>{"0 u8 kind kind/", "1 real48 price price/", "1 u8 discount discount/",
                                        "2 u16 minimum minimum/", "1 hex[8] raw raw/", "9 u8 after after/"}));
    const auto& c = layout.columns;
    EXPECT_FALSE(c[0].condition);
    // Asserted first because the checks below look inside these conditions.
    ASSERT_TRUE(c[1].condition && c[2].condition && c[3].condition && c[4].condition);
    // The tag is an index into layout.columns, here that of kind.
    EXPECT_EQ(c[1].condition->tag, 0U);
    EXPECT_EQ(c[1].condition->values, (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(c[1].condition->otherwise);
    // Fields of one form have equal conditions; the order of the labels, 2 then 7, is kept.
    EXPECT_EQ(c[2].condition, c[3].condition);
    EXPECT_EQ(c[2].condition->values, (std::vector<std::int64_t>{2, 7}));
    EXPECT_TRUE(c[4].condition->otherwise);
    // The condition of else lists the labels of the other forms, 1, 2 and 7, and otherwise turns
    // their meaning round: the form applies when the tag is none of them.
    EXPECT_EQ(c[4].condition->values, (std::vector<std::int64_t>{1, 2, 7}));
    EXPECT_FALSE(c[5].condition);
    EXPECT_EQ(layout.recordSize, 10);
    // checkColumns takes the forms' overlap; not a fixed column over one.
    real48tool::checkColumns(layout.columns);
    // Byte 3 belongs to price, minimum and raw. The added column has no condition, so it would be
    // there along with whichever form applies, and checkColumns must refuse it.
    std::vector<Column> withFixed = layout.columns;
    withFixed.push_back(real48tool::parseColumn("u8@3:extra"));
    EXPECT_THROW(real48tool::checkColumns(withFixed), real48tool::Failure);
}

TEST(LayoutFile, EnumerationsSetsAndPackedDatesAreColumnsOfTheirKinds) {
    // Kind counts on from the last value given: none 0, retail 1, wholesale 5, next 6, and then
    // low is set to -3. The case below it labels a form by name and by number together.
    const Layout layout = parseLayoutFile(
        "enum Kind: i16\n  none\n  retail\n  wholesale = 5\n  next\n  low = -3\nend\n"
        "enum Flag: u8; a = 9; b = 20; end\n"
        "kind: Kind\nflags: set of 0..31\nmarks: set of Flag\nold: set[8..15]\n"
        "born: fatdate; at: fattime; stamp: fatdatetime\n"
        "case kind\n  retail, 6:\n    price: real48\n  low:\n    n: u8\nend\n",
        "t");
    // The widths can be read from the offsets: 2 bytes for Kind, which is of i16, 4 for a set of
    // 32 members, 2 for marks, 1 for set[8..15], then 2, 2 and 4 for the packed dates. Both forms
    // start at 17.
    EXPECT_EQ(describe(layout),
              (std::vector<std::string>{"0 Kind kind kind/", "2 set[0..31] flags flags/", "6 set of Flag marks marks/",
                                        "8 set[8..15] old old/", "9 fatdate born born/", "11 fattime at at/",
                                        "13 fatdatetime stamp stamp/", "17 real48 price price/", "17 u8 n n/"}));
    const Column& kind = layout.columns[0];
    EXPECT_EQ(kind.type, real48tool::ColumnType::enumeration);
    EXPECT_EQ(kind.base, real48tool::ColumnType::i16);
    // The names are reached through a pointer, so it is asserted before it is followed.
    ASSERT_TRUE(kind.names);
    // The values stay in the order of declaration, so -3 comes last.
    EXPECT_EQ(kind.names->values, (std::vector<std::pair<std::int64_t, std::string>>{
                                      {0, "none"}, {1, "retail"}, {5, "wholesale"}, {6, "next"}, {-3, "low"}}));
    const Column& marks = layout.columns[2];
    EXPECT_EQ(marks.names, layout.columns[0].names == nullptr ? nullptr : marks.names);
    EXPECT_EQ(marks.names->name, "Flag");
    // A set stores only the bytes its members need. The lowest member of Flag, 9, is in byte 9 / 8
    // = 1 of the full bit map, whose first bit is 8; the highest, 20, is in byte 2.
    EXPECT_EQ(marks.bitBase, 8);
    EXPECT_EQ(marks.capacity, 2U);  // members 9 and 20: bytes 1 and 2 of the bit map
    EXPECT_EQ(layout.columns[1].capacity, 4U);
    EXPECT_EQ(layout.columns[3].bitBase, 8);
    // Names used as labels are resolved to numbers when the layout is compiled: retail, 6 becomes
    // 1 and 6, and low becomes -3.
    EXPECT_EQ(layout.columns[7].condition->values, (std::vector<std::int64_t>{1, 6}));
    EXPECT_EQ(layout.columns[8].condition->values, (std::vector<std::int64_t>{-3}));
    // price and n both start at byte 17, which is allowed because their labels differ.
    real48tool::checkColumns(layout.columns);
}

// Each element of the array has a tag of its own, so the index in a condition has to move along
// with the element it belongs to.
TEST(LayoutFile, VariantsInsideArraysTakeTheirOwnElementsTag) {
    const Layout layout = parseLayoutFile(
        "record Item\n  tag: bool\n  case tag\n    1:\n      n: u8\n  end\nend\nitems: array[2] of Item\n", "t");
    // The columns are items[0].tag, items[0].n, items[1].tag and items[1].n. With two columns to
    // an element, the second n depends on column 2; if it kept index 0, it would be read by the
    // tag of the first element.
    ASSERT_EQ(layout.columns.size(), 4U);
    EXPECT_EQ(layout.columns[1].condition->tag, 0U);
    EXPECT_EQ(layout.columns[3].condition->tag, 2U);
    EXPECT_EQ(layout.columns[3].name, "items[1].n");
}

// A layout text with one fault, and the whole message expected for it, place included.
struct BadLayout {
    const char* text;
    const char* message;
};

TEST(LayoutFile, EachErrorNamesItsFileLineAndColumn) {
    // Places count lines and columns from 1, and columns in characters, not bytes: in the row that
    // starts with an accented letter, the '?' is at column 7 although it is the eighth byte. A
    // missing 'end' is reported where the text stops, so after a final line end it is on the next
    // line, column 1. A size that is too small is reported at the size itself, though it shows
    // only once the fields are known.
    const BadLayout cases[] = {
        {"a: foo",
         "f.layout:1:4: unknown type 'foo' (real48, i8, u8, i16, u16, i32, u32, i64, f32, f64, f80, bool, "
         "char, string[N], chars[N], hex[N], fatdate, fattime, fatdatetime, set of FIRST..LAST, array, record, or a "
         "type declared above)"},
        {"a: u8\n  a: u16", "f.layout:2:3: a second field named 'a'"},
        {"a: u16\nb: u8 @ 1", "f.layout:2:1: the field 'b' (bytes 1 to 1) overlaps 'a' (bytes 0 to 1)"},
        {"size 2\na: u16\nb: u8", "f.layout:1:1: size 2 is less than the fields' end, 3"},
        {"a: array[3..1] of u8", "f.layout:1:10: the index range 3..1 is empty"},
        {"a: array[0] of u8", "f.layout:1:10: an array of 0 elements"},
        {"a: array[1..2 of u8", "f.layout:1:15: ']' or ',' after the index range, not 'of'"},
        {"a: array[2] u8", "f.layout:1:13: 'of' expected, not 'u8'"},
        {"record R\n r: R\nend", "f.layout:2:5: the record type 'R' used inside itself"},
        {"record R\nend", "f.layout:1:8: the record type 'R' has no fields"},
        {"record R\n x: u8\nend\nrecord R\n y: u8\nend", "f.layout:4:8: a second type named 'R'"},
        {"record u16\n x: u8\nend", "f.layout:1:8: the type 'u16' has the name of a type of columns"},
        {"record string\n x: u8\nend", "f.layout:1:8: the type 'string' has the name of a type of columns"},
        {"enum set: u8\n a\nend", "f.layout:1:6: the type 'set' has the name of a type of columns"},
        {"enum E: u8\n a\nend\nrecord E\n x: u8\nend", "f.layout:4:8: a second type named 'E'"},
        {"enum E: real48\n a\nend", "f.layout:1:9: an enumeration of 'real48', which is no integer type"},
        {"enum E: u8\n a = 255\n b\nend", "f.layout:3:2: the value of 'b' outside 0..255"},
        {"enum E: i8\n a = -129\nend", "f.layout:2:6: a value -129 outside -128..127"},
        {"enum E: u8\n a\n a\nend", "f.layout:3:2: a second value named 'a'"},
        {"enum E: u8\nend", "f.layout:1:6: the enumeration 'E' has no values"},
        {"enum E: u8\n a\n", "f.layout:3:1: the enumeration 'E' has no 'end'"},
        {"s: set of 3..2", "f.layout:1:14: the set's members 3..2 are none"},
        {"s: set of 0..256", "f.layout:1:14: a set's last member 256 outside 0..255"},
        {"s: set of X", "f.layout:1:11: a set of 'X', which is no enumeration declared above"},
        {"s: set 1..2", "f.layout:1:8: 'of' expected after set, not '1'"},
        {"enum E: i16\n a = 300\nend\ns: set of E",
         "f.layout:4:11: a set of 'E', whose value 'a' = 300 is outside "
         "0..255"},
        {"enum E: u8\n a\n b\nend\nk: E\ncase k\n c:\n  x: u8\nend", "f.layout:7:2: 'c' is no value of 'E'"},
        {"d: fatdate\ncase d\n 1:\n  x: u8\nend", "f.layout:2:6: the tag 'd' is no integer, bool or char field"},
        {"record R\n x: u8\n", "f.layout:3:1: the record 'R' has no 'end'"},
        {"a: u8\nend", "f.layout:2:1: 'end' without a record or case to end"},
        {"# nothing\n", "f.layout:2:1: a layout without fields"},
        {"a u8", "f.layout:1:3: ':' after the field's name, not 'u8'"},
        {"a: u8 junk", "f.layout:1:7: the end of the line expected, not 'junk'"},
        {"a: u8 @ -1", "f.layout:1:9: an offset -1 outside 0..2147483647"},
        {"a: u8 @ 99999999999999999999", "f.layout:1:9: an offset 99999999999999999999 outside 0..2147483647"},
        {"a: u8 $", "f.layout:1:7: unexpected character '$'"},
        {"a: u8 \xC3\xA9\xFF", "f.layout:1:8: bytes that are not UTF-8"},
        {"\xC3\xA9: u8 ?", "f.layout:1:7: unexpected character '?'"},
        {"a: string[256]", "f.layout:1:4: bad size in type 'string[256]': out of range 1 to 255"},
        {"a: hex[", "f.layout:1:8: a size expected, not the end of the layout"},
        {"a: array[2147483647] of u16", "f.layout:1:10: an array larger than the largest record"},
        {"a: array[2000000] of u8", "f.layout:1:10: more than 1048576 columns"},
        {"a: u8 @ 2147483646\nb: u16", "f.layout:2:1: the field 'b' ends past the largest record"},
        {"pad 0\na: u8", "f.layout:1:5: a count of bytes 0 outside 1..2147483647"},
        {"size 4\nsize 4\na: u8", "f.layout:2:1: a second size"},
        {"k: u8\ncase x\nend", "f.layout:2:6: no field 'x' before the case in this record"},
        {"k: real48\ncase k\nend", "f.layout:2:6: the tag 'k' is no integer, bool or char field"},
        {"k: u8\ncase k\n 1:\n  a: u8\n 256:\n  b: u8\nend", "f.layout:5:2: a label 256 outside 0..255"},
        {"k: i8\ncase k\n -1:\n  a: u8\n -129:\n  b: u8\nend", "f.layout:5:2: a label -129 outside -128..127"},
        {"k: u8\ncase k\n 1, 2:\n  a: u8\n 2:\n  b: u8\nend", "f.layout:5:2: the label 2 given twice"},
        {"k: u8\ncase k\n else:\n  a: u8\n else:\n  b: u8\nend", "f.layout:5:2: a second 'else'"},
        {"k: u8\ncase k\n  a: u8\nend", "f.layout:3:3: a field of a variant part before its labels"},
        {"k: u8\ncase k\n 1:\n  a: u8\n", "f.layout:5:1: the case has no 'end'"},
        {"k: u8\ncase k\n 1:\n  a: u8\n 2:\n  a: u16\nend", "f.layout:6:3: a second field named 'a'"},
        {"k: u8\ncase k\n 1:\n  size 3\nend", "f.layout:4:3: a size inside a variant part's form"},
        {"k: u8\ncase k\n 1:\n  case k\n end\nend", "f.layout:4:3: a variant part inside a variant part's form"},
        {"k: u8\ncase k\n 1:\n  a: u16\n 2:\n  b: u8 @ 0\nend",
         "f.layout:6:3: the field 'b' (bytes 0 to 0) overlaps 'k' (bytes 0 to 0)"},
        {"k: u8\ncase k\n 1:\n  a: u16\nend\nc: u8 @ 2",
         "f.layout:6:1: the field 'c' (bytes 2 to 2) overlaps 'a' (bytes 1 to 2)"},
        {"k: u8\ncase k\n 1 2:\n  a: u8\nend", "f.layout:3:4: ':' after the labels, not '2'"},
        {"k: u8\ncase k\n 1:\n  t: u8\nend\ncase t\n 1:\n  a: u8\nend",
         "f.layout:6:6: the tag 't' is a field of a variant part's form"},
    };
    // The messages are compared whole, so a change to the list of types or to the wording has to
    // be made here too.
    for (const BadLayout& bad : cases) EXPECT_EQ(errorOf(bad.text), bad.message) << bad.text;
    // Inline text is one line per ';' as well, its columns counted on its line.
    try {
        parseLayoutFile("a: u8; b: bad", "--layout-text");
        ADD_FAILURE() << "no error";
    } catch (const real48tool::Failure& why) {
        // The second argument of parseLayoutFile leads the message in place of a file name.
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(why.what(),
                     "--layout-text:1:11: unknown type 'bad' (real48, i8, u8, i16, u16, i32, u32, i64, "
                     "f32, f64, f80, bool, char, string[N], chars[N], hex[N], fatdate, fattime, "
                     "fatdatetime, set of FIRST..LAST, array, record, or a type declared above)");
    }
}

}  // namespace

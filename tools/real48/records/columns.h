// The typed columns of a record: what each type's bytes are, how a cell of
// it is written as text and how text is read back into its bytes, exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "numbers/ieee.h"
#include "records/codepage.h"

namespace real48tool {

enum class ColumnType {
    real48,
    i8,
    u8,
    i16,
    u16,
    i32,
    u32,
    i64,
    f32,
    f64,
    f80,
    boolean,
    character,
    string,
    chars,
    hex,
    enumeration,  // an integer (Column::base) whose values have names (Column::names)
    set,          // a bit map of capacity bytes
    fatDate,      // 2 bytes, little-endian: day bits 0-4, month 5-8, year - 1980 9-15
    fatTime,      // 2 bytes: seconds / 2 bits 0-4, minutes 5-10, hours 11-15
    fatDateTime   // 4 bytes: the time in the low 16 bits, the date in the high 16
};

// The names of an enumeration's values, in the order declared; a value may
// have no name. name is the enumeration's own, as a layout calls it (may be
// empty).
struct Enumeration {
    std::vector<std::pair<std::int64_t, std::string>> values;
    std::string name;
};

// One step of a column's place in a nested JSON row: a member's name, or
// an element's index in an array.
struct PathStep {
    std::string name;  // empty for an index
    std::int64_t index = 0;
    bool operator==(const PathStep&) const = default;
};

// When a column of a variant part is in a record: while its tag column's
// value is one of values, or, for the default form (otherwise), none of them.
struct Condition {
    std::size_t tag = 0;  // the tag column's index among the columns
    std::vector<std::int64_t> values;
    bool otherwise = false;
};

struct Column {
    // The four that every column has; the others are given by name after.
    Column(ColumnType columnType = ColumnType::real48, std::size_t columnCapacity = 0, std::int64_t columnOffset = 0,
           std::string columnName = {})
        : type(columnType), capacity(columnCapacity), offset(columnOffset), name(std::move(columnName)) {}

    ColumnType type;
    std::size_t capacity;  // N of string[N], chars[N], hex[N]; a set's bytes
    std::int64_t offset;
    std::string name;
    // An enumeration's integer type (i8 to i64).
    ColumnType base = ColumnType::u8;
    // An enumeration's names; a set's when it is a set of an enumeration.
    std::shared_ptr<const Enumeration> names;
    // A set: bit i of byte k is member bitBase + 8k + i; its members are
    // firstMember to lastMember, or the values of names when it has them.
    std::int64_t bitBase = 0;
    std::int64_t firstMember = 0;
    std::int64_t lastMember = 0;
    // Where a column of a nested layout stands in a JSON row (empty: a
    // member of the row named name), and when it is present at all.
    std::vector<PathStep> path = {};
    std::shared_ptr<const Condition> condition = {};
    std::size_t size() const;  // bytes in the record
};

// "i16", "string[20]", "fatdate", "set[0..31]" and the like; throws a
// usage Failure for anything else.
Column columnOfType(std::string_view type);
// TYPE@OFFSET[:NAME], as --column gives it.
Column parseColumn(std::string_view text);
// NAME:TYPE,NAME:TYPE,...: the columns packed from offset 0.
std::vector<Column> parseLayout(std::string_view text);
// Duplicate names, names that are not UTF-8, overlapping columns and
// enumerations or sets that cannot be written and read back are usage
// errors.
void checkColumns(const std::vector<Column>& columns);

// The types that are written and read alike, but for their size and sign
// or format.
enum class ColumnKind { real48, integer, ieee, boolean, character, string, chars, hex, enumeration, set, packedDate };
ColumnKind kindOf(ColumnType type);
bool isSigned(ColumnType type);
// The values an integer type holds, lowest and highest.
struct IntegerRange {
    std::int64_t low;
    std::int64_t high;
};
IntegerRange integerRange(ColumnType type);
IeeeFormat ieeeFormat(ColumnType type);  // of an f32, f64 or f80 column

enum class RecordFormat { csv, jsonl };

// What writing and reading cells need to know beyond the column.
struct CellStyle {
    Encoding encoding = Encoding::cp437;
    bool exact = false;  // every digit of a real48
};

// Whether the column holds text (char, string[N], chars[N], hex[N], a packed
// date or time): a JSON cell of it is a string.
bool isTextColumn(const Column& column);
// The column's type as it is written in a layout: "i16", "string[20]",
// "set[0..31]", an enumeration's name.
std::string typeName(const Column& column);

}  // namespace real48tool

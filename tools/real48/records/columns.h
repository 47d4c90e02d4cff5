// The typed columns of a record: what each type's bytes are, how a cell of
// it is written as text and how text is read back into its bytes, exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
    hex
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
    ColumnType type;
    std::size_t capacity;  // N of string[N], chars[N], hex[N]
    std::int64_t offset;
    std::string name;
    // Where a column of a nested layout stands in a JSON row (empty: a
    // member of the row named name), and when it is present at all.
    std::vector<PathStep> path = {};
    std::shared_ptr<const Condition> condition = {};
    std::size_t size() const;  // bytes in the record
};

// "i16", "string[20]" and the like; throws a usage Failure for anything else.
Column columnOfType(std::string_view type);
// TYPE@OFFSET[:NAME], as --column gives it.
Column parseColumn(std::string_view text);
// NAME:TYPE,NAME:TYPE,...: the columns packed from offset 0.
std::vector<Column> parseLayout(std::string_view text);
// Duplicate names, names that are not UTF-8 and overlapping columns are
// usage errors.
void checkColumns(const std::vector<Column>& columns);

// The types that are written and read alike, but for their size and sign
// or format.
enum class ColumnKind { real48, integer, ieee, boolean, character, string, chars, hex };
ColumnKind kindOf(ColumnType type);
bool isSigned(ColumnType type);
IeeeFormat ieeeFormat(ColumnType type);  // of an f32, f64 or f80 column

enum class RecordFormat { csv, jsonl };

// What writing and reading cells need to know beyond the column.
struct CellStyle {
    Encoding encoding = Encoding::cp437;
    bool exact = false;  // every digit of a real48
};

// Whether the bytes of a field have a text (dump gives no fault for them).
bool decodes(const Column& column, const unsigned char* bytes, const CellStyle& style);
// Whether the column holds text (char, string[N], chars[N], hex[N]): a JSON
// cell of it is a string.
bool isTextColumn(const Column& column);
// The column's type as it is written in a layout: "i16", "string[20]".
std::string typeName(const Column& column);

// Converts text into the column's bytes (column.size() of them at field);
// returns the reason when it cannot. When original points at the template's
// bytes of the field and the text means the same value, the original bytes
// are kept as they are; so are they when the text is empty and the original
// has no text (dump left its cell empty), so that an undecodable field
// comes back as it was.
std::string readCell(const Column& column, std::string_view text, const CellStyle& style, unsigned char* field,
                     const unsigned char* original);

}  // namespace real48tool

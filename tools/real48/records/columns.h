// The typed columns of a record: what each type's bytes are, how a cell of
// it is written as text and how text is read back into its bytes, exactly.
#pragma once

#include <cstddef>
#include <cstdint>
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

struct Column {
    ColumnType type;
    std::size_t capacity;  // N of string[N], chars[N], hex[N]
    std::int64_t offset;
    std::string name;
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

// Whether the column holds text (char, string[N], chars[N], hex[N]): a JSON
// cell of it is a string.
bool isTextColumn(const Column& column);
// The column's type as it is written in a layout: "i16", "string[20]".
std::string typeName(const Column& column);

}  // namespace real48tool

// A cell written from a field's bytes as dump writes it, and text read
// back into a field as load reads it: the columns' tests' one way to each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/cell_reader.h"
#include "records/columns.h"
#include "records/row_writer.h"

namespace records_test {

using Bytes = std::vector<unsigned char>;

// The cell of a row of one record (record 0, the column at offset 0), CSV
// unless format says JSON Lines; "error: REASON" for a field that does
// not decode.
inline std::string cellText(const real48tool::Column& column, const Bytes& bytes,
                            const real48tool::CellStyle& style = {},
                            real48tool::RecordFormat format = real48tool::RecordFormat::csv) {
    real48tool::Column atStart = column;
    atStart.offset = 0;
    atStart.name = std::string(1, 'c');  // moved in: assigning "c" makes g++ 12 at -O3 warn falsely (-Wrestrict)
    const real48tool::RowFormatter rows({atStart}, style, format);
    real48tool::TextBuffer out;
    std::vector<real48tool::CellFault> faults;
    const std::int64_t offset = 0;
    rows.write(0, bytes.data(), 1, bytes.size(), &offset, out, faults);
    if (!faults.empty()) return "error: " + faults.front().reason;
    std::string_view row = out.text();
    const std::string_view start = format == real48tool::RecordFormat::csv ? "0," : "{\"record\":0,\"c\":";
    const std::string_view end = format == real48tool::RecordFormat::csv ? "\n" : "}\n";
    EXPECT_TRUE(row.starts_with(start) && row.ends_with(end)) << row;
    row.remove_prefix(start.size());
    row.remove_suffix(end.size());
    return std::string(row);
}

// The bytes that text reads as, or the reason in place of them; original
// is the template's field, when there is one.
struct Read {
    std::string error;
    Bytes bytes;
    bool operator==(const Read&) const = default;
};

inline Read readText(const real48tool::Column& column, std::string_view text, const Bytes* original = nullptr,
                     const real48tool::CellStyle& style = {}) {
    Bytes field(column.size(), 0xEE);
    const std::vector<real48tool::Column> columns{column};
    std::string error;
    const bool read = real48tool::CellReader(columns, style)
                          .read(0, text, field.data(), original != nullptr ? original->data() : nullptr, error);
    EXPECT_EQ(read, error.empty()) << error;
    return {error, read ? field : Bytes{}};
}

}  // namespace records_test

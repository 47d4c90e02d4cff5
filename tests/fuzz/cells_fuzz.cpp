// A field of every column type (enumerations and sets of members and names
// drawn from the input too), from arbitrary bytes, in every code page,
// CSV and JSON Lines: its row written as dump writes it, parsed as load
// parses it and its cell read back with the field as the template gives
// back every byte; read back without a template it writes the same row
// again; a text cell as older dumps wrote it, NUL and CR as themselves
// rather than their control pictures, reads back to the same field. And
// arbitrary text read into a field by a reader that has read other cells
// gives what a new reader gives, with and without a template.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bits/bits.h"
#include "fuzz_check.h"
#include "records/cell_reader.h"
#include "records/codepage.h"
#include "records/columns.h"
#include "records/records_in_place.h"
#include "records/row_writer.h"

using namespace real48tool;
using real48tool::ColumnType;

namespace {

constexpr const char* types[] = {"real48", "i8",  "u8",      "i16",     "u16",         "i32",  "u32",
                                 "i64",    "f32", "f64",     "f80",     "bool",        "char", "string",
                                 "chars",  "hex", "fatdate", "fattime", "fatdatetime", "set",  "enum"};

constexpr real48tool::ColumnType integerTypes[] = {ColumnType::i8,  ColumnType::u8,  ColumnType::i16, ColumnType::u16,
                                                   ColumnType::i32, ColumnType::u32, ColumnType::i64};

// The column of the type drawn, its size, members or names from the byte given.
Column columnOf(std::string_view type, unsigned char size) {
    if (type == "string" || type == "chars" || type == "hex") {
        return columnOfType(std::string(type) + "[" + std::to_string(1 + size % 24) + "]");
    }
    if (type == "set") {
        // Members from LO to HI, or the values of some names of an enumeration.
        const unsigned low = 7U * (size & 7U);
        const unsigned high = low + 3U * (size >> 3U);
        Column column = columnOfType("set[" + std::to_string(low) + ".." + std::to_string(high) + "]");
        if ((size & 0x80) != 0) {
            column.names = std::make_shared<const Enumeration>(
                Enumeration{{{low, "a"}, {(low + high) / 2 + 1, "b,c"}, {high, "d\"e"}}, "E"});
        }
        return column;
    }
    if (type == "enum") {
        Column column(ColumnType::enumeration);
        column.base = integerTypes[size % std::size(integerTypes)];
        const bool isSignedBase = real48tool::isSigned(column.base);
        column.names = std::make_shared<const Enumeration>(Enumeration{
            {{0, "none"}, {1, "x,y"}, {isSignedBase ? -1 : 2, "minus\"one\""}, {1, "again"}, {127, "caf\u00E9"}}, ""});
        return column;
    }
    return columnOfType(type);
}

// The row of one record, and the text of its cell as a load takes it: in
// JSON, null (true in isNull) for a cell that dump could not decode.
struct Row {
    std::string text;
    std::string cell;
    bool isNull = false;
    bool fault = false;
};

Row writeAndParse(const RowFormatter& formatter, RecordFormat format, const unsigned char* field) {
    TextBuffer out;
    std::vector<CellFault> faults;
    const std::int64_t offset = 0;
    formatter.write(0, field, 1, 1, &offset, out, faults);
    Row row;
    row.text = std::string(out.text());
    row.fault = !faults.empty();
    if (format == RecordFormat::csv) {
        CsvRecords rows(row.text, 1);
        std::vector<std::string_view> cells;
        REQUIRE(rows.next(cells) && cells.size() == 2 && cells[0] == "0");
        row.cell = std::string(cells[1]);
        REQUIRE(!rows.next(cells));
    } else {
        REQUIRE(!row.text.empty() && row.text.back() == '\n');
        std::vector<JsonMember> members;
        std::string scratch;
        parseJsonLine(std::string_view(row.text).substr(0, row.text.size() - 1), 1, members, scratch);
        REQUIRE(members.size() == 2 && members[0].name == "record" && members[1].name == "c");
        row.isNull = members[1].kind == JsonValue::Kind::null;
        row.cell = std::string(members[1].text);
    }
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    Column column = columnOf(types[data[0] % std::size(types)], data[1]);
    column.name = "c";
    const std::vector<Column> columns{column};
    checkColumns(columns);
    CellStyle style;
    style.encoding = static_cast<Encoding>(data[2] % 4);
    style.exact = (data[2] & 4) != 0;
    const RecordFormat format = (data[2] & 8) != 0 ? RecordFormat::jsonl : RecordFormat::csv;
    data += 3;
    size -= 3;
    const std::size_t width = column.size();
    std::vector<unsigned char> field(width);
    std::memcpy(field.data(), data, std::min(width, size));
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const RowFormatter formatter(columns, style, format);
    const CellReader reader(columns, style);
    const Row row = writeAndParse(formatter, format, field.data());
    REQUIRE(row.fault == !decodes(column, field.data(), style));
    const std::string_view cell = row.cell;
    const unsigned char isNull = row.isNull ? 1 : 0;

    // With the field as the template, the record starting from it as a
    // load's does: every byte back.
    std::vector<unsigned char> back = field;
    std::size_t failed = 0;
    std::string why;
    REQUIRE(reader.readRow(&cell, &isNull, back.data(), field.data(), failed, why));
    REQUIRE(back == field);

    // Without one: the field the text means, which writes the same row.
    if (!row.fault) {
        std::vector<unsigned char> fresh(width, 0x5A);
        REQUIRE(reader.readRow(&cell, nullptr, fresh.data(), nullptr, failed, why));
        REQUIRE(writeAndParse(formatter, format, fresh.data()).text == row.text);
    }

    // The cell with each control picture as the byte it stands for, as dump
    // wrote NUL and CR before it wrote their pictures: the same field.
    if (!row.fault && style.encoding != Encoding::utf8 && isTextColumn(column) && column.type != ColumnType::hex) {
        std::string old(cell);
        for (const ControlPicture& picture : controlPictures) {
            const Utf8Encoding shown = utf8Of(picture.codePoint);
            const std::string_view pictureText(shown.bytes, shown.length);
            for (std::size_t at = old.find(pictureText); at != std::string::npos; at = old.find(pictureText, at)) {
                old.replace(at, pictureText.size(), 1, static_cast<char>(picture.byte));
            }
        }
        const std::string_view oldCell = old;
        std::vector<unsigned char> fresh(width, 0x5A);
        REQUIRE(reader.readRow(&oldCell, nullptr, fresh.data(), nullptr, failed, why));
        REQUIRE(fresh == field || column.type == ColumnType::string);
        std::vector<unsigned char> kept(width, 0x5A);
        REQUIRE(reader.readRow(&oldCell, nullptr, kept.data(), field.data(), failed, why));
        REQUIRE(kept == field);
    }

    // Arbitrary text: the reader used above as a new one, with and without a template.
    for (const unsigned char* original :
         {static_cast<const unsigned char*>(nullptr), static_cast<const unsigned char*>(field.data())}) {
        std::vector<unsigned char> fast(width, 0);
        std::vector<unsigned char> slow(width, 0);
        std::string fastWhy;
        const bool read = reader.read(0, text, fast.data(), original, fastWhy);
        std::string slowWhy;
        REQUIRE(CellReader(columns, style).read(0, text, slow.data(), original, slowWhy) == read);
        REQUIRE(read == slowWhy.empty());
        if (read) {
            REQUIRE(fast == slow);
        } else {
            REQUIRE(fastWhy == slowWhy);
        }
    }
    return 0;
}

// The rows of a dump built where they go: each cell converted straight into
// one buffer of text, its quoting or escaping decided on the field's own
// bytes and its characters taken from a table of the code page's UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/decimal_text.h"
#include "records/columns.h"

namespace real48tool {

// Text built at a pointer: room is asked for first, then written and
// committed. The buffer grows and is kept from use to use.
class TextBuffer {
   public:
    // At least n bytes of room after the text; where they begin.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    // The text ends at end, a pointer into the room last given.
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    // Commits at and gives n bytes of room after it.
    char* more(const char* at, std::size_t n) {
        commit(at);
        return room(n);
    }
    std::string_view text() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }

   private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Why a text field's bytes (of a char, string[N] or chars[N] column) have
// no text in the code page; empty when they have one.
std::string textFault(ColumnKind kind, std::size_t capacity, const unsigned char* field, Encoding encoding);

// An integer field's value (1, 2, 4 or 8 bytes), sign-extended when it is signed.
std::int64_t integerFieldValue(const unsigned char* bytes, std::size_t size, bool isSigned);

// The value of a real48 field's six bytes.
inline Real48 real48Of(const unsigned char* field) {
    Real48 value;
    std::memcpy(value.bytes, field, sizeof value.bytes);
    return value;
}

// Room for the text that valueText writes.
inline constexpr std::size_t valueRoom = shortestRoom;

// The text of a field of a number column (a real48's shortest decimal) or a
// bool column, written at out (room for valueRoom characters); returns its end.
char* valueText(ColumnKind kind, std::size_t size, bool isSigned, IeeeFormat format, const unsigned char* field,
                char* out);

// A cell that could not be decoded: its record, its column's index and why.
struct CellFault {
    std::int64_t record;
    std::size_t column;
    std::string reason;
};

// Writes the rows of records as CSV (after writeHeader's line) or as JSON
// Lines: the record number, then a cell per column. A cell that cannot be
// decoded is left empty (null in JSON) and its fault kept. Holds no state
// that a row changes: one formatter serves any number of threads.
class RowFormatter {
   public:
    RowFormatter(const std::vector<Column>& columns, const CellStyle& style, RecordFormat format);
    ~RowFormatter();
    RowFormatter(const RowFormatter&) = delete;
    RowFormatter& operator=(const RowFormatter&) = delete;

    // The CSV header line: "record", then the columns' names, and its end.
    std::string header() const;

    // The rows of count records from number first on, record k's bytes at
    // records + k * stride, column i's at offsets[i] inside it.
    void write(std::int64_t first, const unsigned char* records, std::size_t count, std::size_t stride,
               const std::int64_t* offsets, TextBuffer& out, std::vector<CellFault>& faults) const;

    // The most bytes a row takes, a real48 of --exact aside.
    std::size_t rowRoom() const { return rowRoom_; }

    struct Plan;
    struct Tables;

   private:
    char* writeRow(std::int64_t record, const unsigned char* bytes, const std::int64_t* offsets, char* p,
                   TextBuffer& out, std::vector<CellFault>& faults) const;

    std::vector<Column> columns_;
    // A layout's variant parts: its columns, each tag's values that name a
    // form, each column's JSON path.
    struct Variants {
        std::vector<Column> columns;
        std::vector<std::shared_ptr<const std::vector<std::int64_t>>> forms;
        std::vector<std::vector<PathStep>> paths;
    };
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    static std::vector<PathStep> recordPath();
    // Of a layout with variant parts, column i's key, or all of its cell
    // (true): absent, or a tag that names no form.
    bool variantCell(std::size_t i, std::int64_t record, const unsigned char* bytes, const std::int64_t* offsets,
                     std::size_t& last, char*& p, TextBuffer& out, std::vector<CellFault>& faults) const;

    std::vector<Plan> plans_;
    std::unique_ptr<Variants> variants_;
    std::string header_;
    std::string end_;  // after the last cell: the objects and arrays it closes, the row's end
    std::unique_ptr<Tables> tables_;
    CellStyle style_;
    bool json_;
    std::size_t rowRoom_ = 0;
};

}  // namespace real48tool

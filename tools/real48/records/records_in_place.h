// CSV records and JSON Lines objects parsed where their text lies: each
// cell a view of the text, or of a scratch buffer where the cell had
// doubled quotes or escapes to undo. CsvReader, JsonLinesReader and the
// batches of a load all parse through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/text_source.h"

namespace real48tool {

// A member's value: a string (its characters, unescaped, in text) or a
// number, true, false, null or a nested object or array (text is then its
// source text).
struct JsonValue {
    enum class Kind { string, number, boolean, null, nested };
    Kind kind = Kind::null;
    std::string text;
};

// A member of a JSON object as it was parsed: its name and value (a
// string's characters unescaped, else the value's source text), views valid
// until the next parse with the same scratch.
struct JsonMember {
    std::string_view name;
    JsonValue::Kind kind;
    std::string_view text;
    // A nested value's steps, where parseJsonLine was asked for them.
    std::size_t firstEvent = 0;
    std::size_t eventCount = 0;
};

// Bytes that end a plain CSV cell, or need quotes when they are in one.
struct CsvSpecial {
    bool byte[256];
};

constexpr CsvSpecial makeCsvSpecial() {
    CsvSpecial table{};
    for (const char c : {',', '"', '\r', '\n'}) table.byte[static_cast<unsigned char>(c)] = true;
    return table;
}

inline constexpr CsvSpecial csvSpecial = makeCsvSpecial();

// The number of quote bytes in the text.
std::size_t countQuotes(std::string_view text);

// The end of the last whole CSV record in text that begins where a record
// begins, after quotesBefore quotes of the record's text before it: the
// position after the last line end outside quotes, 0 when there is none. A
// quote inside an unquoted cell (malformed) may mislead it; the parser then
// stops at that quote, before the end it gave.
std::size_t lastCsvRecordEnd(std::string_view text, std::size_t quotesBefore = 0);

// The CSV records of a text that ends where a record ends, or where the
// input ends (CsvReader's grammar and messages); lines counted from
// firstLine on.
class CsvRecords {
   public:
    CsvRecords(std::string_view text, std::size_t firstLine) : text_(text), line_(firstLine) {}

    // The next record's cells, each valid until the next call; false at the
    // end of the text. Throws RecordsTextError on malformed text.
    bool next(std::vector<std::string_view>& cells);
    // The line on which the record last returned begins.
    std::size_t line() const { return recordLine_; }
    // The line after the text read so far.
    std::size_t nextLine() const { return line_; }
    // Whether the record last returned was an empty line.
    bool blank() const { return blank_; }
    // Where the next record begins in the text, and the text from there.
    std::size_t position() const { return i_; }
    std::string_view rest() const { return text_.substr(i_); }
    // Passes over a record of one line, size bytes with its line end, that
    // the caller has read from rest().
    void skipLine(std::size_t size) {
        i_ += size;
        ++line_;
    }

   private:
    struct Cell {
        std::size_t begin;
        std::size_t size;
        bool inScratch;
    };
    [[noreturn]] void fail(std::size_t line, const std::string& reason) const;
    void checkSize(std::size_t added) {
        recordSize_ += added;
        if (recordSize_ > recordTextLimit) failSize();
    }
    [[noreturn]] void failSize() const;
    void readQuoted(Cell& cell);
    void readPlain(Cell& cell);
    // Takes the record's cells from i_ on while they are plain, or quoted
    // with no doubled quote or line end inside, count of them so far; true
    // when the record ended with them, false at the first other cell, i_ at
    // its start. start is where the record began.
    bool takeSimpleCells(std::size_t start, std::size_t& count);
    int peek() const { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : -1; }

    std::string_view text_;
    std::size_t i_ = 0;
    std::size_t line_;
    std::size_t recordLine_ = 0;
    std::size_t recordSize_ = 0;
    bool blank_ = false;
    std::vector<Cell> cells_;
    std::string scratch_;
    std::size_t window_ = SIZE_MAX;  // the 64 bytes whose ends takeSimpleCells holds
    std::uint64_t windowEnds_ = 0;
};

// The end of a JSON number at text[i], or i when there is none.
std::size_t jsonNumberEnd(std::string_view text, std::size_t i);

// A JSON array of strings, numbers, true, false and null (the text of a
// member's nested value), its items by the same grammar; malformed text
// throws RecordsTextError (line 0).
void parseJsonArray(std::string_view text, std::vector<JsonMember>& items, std::string& scratch);

// A step through a nested object or array: one opens, the innermost open
// one ends (its text the whole of it), a member's name, a value that is no
// object or array (its kind and text as a JsonMember's).
struct JsonEvent {
    enum class Kind { object, array, end, name, value } kind;
    JsonValue::Kind value;
    std::string_view text;
};

// The member names a line is likely to have, in order: those of the last
// line parsed with it. A name written as it is (no escape in it) is then
// taken by comparing its bytes, without reading it as a string or looking
// for it among the names before it.
struct JsonNames {
    std::vector<std::string> names;  // none when one of them would need an escape
    // Whether the line last parsed had exactly these names, in this order;
    // names are only changed when it did not.
    bool matched = false;
};

// One line's object (JsonLinesReader's grammar and messages), the line
// without its LF; a malformed one throws RecordsTextError with lineNumber.
// Given events, the steps of every nested member's value are put there,
// the member's firstEvent and eventCount their place. Given expected, its
// names are compared first and then become the line's.
void parseJsonLine(std::string_view line, std::size_t lineNumber, std::vector<JsonMember>& members,
                   std::string& scratch, std::vector<JsonEvent>* events = nullptr, JsonNames* expected = nullptr);

}  // namespace real48tool

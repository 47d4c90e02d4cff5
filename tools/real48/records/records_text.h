// The two text forms of a file of records: CSV (RFC 4180) and JSON Lines
// (one flat JSON object a line). Writers append to a caller's string;
// readers stream their input through a fixed buffer, reuse the caller's
// cells, and report malformed text with its line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failures/failure.h"

namespace real48tool {

// Malformed text: the line it was found on (from 1) and what was wrong. A
// Failure of status 1 whose message is "line N: reason".
class RecordsTextError : public Failure {
   public:
    RecordsTextError(std::size_t line, const std::string& reason);
    std::size_t line() const { return line_; }
    const std::string& reason() const { return reason_; }

   private:
    std::size_t line_;
    std::string reason_;
};

// Up to size bytes into data; 0 only at the end of the input. Throws a
// Failure of its own on a read error.
using ReadSome = std::function<std::size_t(char* data, std::size_t size)>;

// A ReadSome on a C stream; a read error throws a Failure naming the reason.
ReadSome readFrom(std::FILE* stream);

// No record of either form may hold more bytes than this (a file without
// line ends is not read into memory whole).
inline constexpr std::size_t recordTextLimit = std::size_t{1} << 24;

// The input of a reader: a fixed buffer refilled from a source, a UTF-8
// byte order mark at the very start skipped.
class TextSource {
   public:
    explicit TextSource(ReadSome source) : source_(std::move(source)) {}
    // The bytes not yet taken; take says how many of them were used.
    const char* data() const { return buffer_.data() + position_; }
    std::size_t available() const { return end_ - position_; }
    void take(std::size_t n) { position_ += n; }
    // More input when none is available; false at its end.
    bool fill();
    // The next byte, -1 at the end of the input.
    int peek() {
        if (position_ == end_ && !fill()) return -1;
        return static_cast<unsigned char>(buffer_[position_]);
    }

   private:
    bool refill();

    ReadSome source_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    bool finished_ = false;
    bool started_ = false;
};

// ---- CSV

// Appends the cell, between double quotes with each quote doubled when it
// holds a comma, a quote, CR or LF, or begins or ends with a blank or tab
// (which some readers would trim); otherwise as it is. An empty cell is
// nothing at all.
void appendCsvCell(std::string_view cell, std::string& out);

// Reads records of cells separated by commas and ended by CRLF or LF (the
// last one may have no end). A cell in double quotes may hold commas, CR, LF
// and doubled quotes. An empty line is one record of one empty cell. A UTF-8
// byte order mark at the start of the input is skipped. Malformed: a quote
// inside an unquoted cell, anything but a comma or a line end after a
// closing quote, a quoted cell left open at the end, a CR not followed by LF
// outside quotes, a record longer than recordTextLimit.
class CsvReader {
   public:
    explicit CsvReader(std::FILE* stream) : CsvReader(readFrom(stream)) {}
    explicit CsvReader(ReadSome source) : input_(std::move(source)) {}

    // The next record's cells into cells (resized to their count, the
    // strings' room reused); false at the end of the input. Throws
    // RecordsTextError on malformed text.
    bool next(std::vector<std::string>& cells);
    // The line on which the record last returned begins.
    std::size_t line() const { return recordLine_; }
    // Whether the record last returned was an empty line (no byte before
    // its line end, not even a pair of quotes).
    bool blank() const { return blank_; }

   private:
    void readQuoted(std::string& cell);
    void readPlain(std::string& cell);
    void checkSize(std::size_t added);

    TextSource input_;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
    std::size_t recordSize_ = 0;
    bool blank_ = false;
};

// ---- JSON Lines

// Appends the text as a JSON string: in double quotes, with \" \\ \b \f \n
// \r \t and the other control characters (U+0000-U+001F, U+007F-U+009F) as
// \u00xx. The text is taken to be UTF-8.
void appendJsonString(std::string_view utf8, std::string& out);

// Whether the text is a number by JSON's grammar (-?int frac? exp?): what
// may be written into a JSON line as it is.
bool isJsonNumber(std::string_view text);

// A member's value: a string (its characters, unescaped, in text) or a
// number, true, false or null (text is then its source text).
struct JsonValue {
    enum class Kind { string, number, boolean, null };
    Kind kind = Kind::null;
    std::string text;
};

// Reads one flat JSON object a line: members whose values are strings,
// numbers, true, false or null; a nested object or array is malformed, and
// so is a member name given twice. Blank lines are skipped, a UTF-8 byte
// order mark at the start is skipped, and the last line may have no end.
// Strings must be UTF-8; \uXXXX escapes of a surrogate pair are one
// character, a lone surrogate is malformed.
class JsonLinesReader {
   public:
    explicit JsonLinesReader(std::FILE* stream) : JsonLinesReader(readFrom(stream)) {}
    explicit JsonLinesReader(ReadSome source) : input_(std::move(source)) {}

    // The next object's members, in their order, into fields (resized, the
    // strings' room reused); false at the end of the input. Throws
    // RecordsTextError on malformed text.
    bool next(std::vector<std::pair<std::string, JsonValue>>& fields);
    // The line of the object last returned.
    std::size_t line() const { return line_; }

   private:
    bool readLine();  // the next line, without its LF, into line_; false at the end

    TextSource input_;
    std::size_t line_ = 0;
    std::string text_;
};

}  // namespace real48tool

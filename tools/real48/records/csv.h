// CSV (RFC 4180), one of the two text forms of a file of records. The
// writer appends to a caller's string; the reader streams its input through
// a fixed buffer, reuses the caller's cells, and reports malformed text
// with its line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/text_source.h"

namespace real48tool {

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
    TextSource input_;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
    bool blank_ = false;
    std::string record_;
    std::vector<std::string_view> views_;
};

}  // namespace real48tool

#include "records/csv.h"

#include <cstring>

namespace real48tool {

namespace {

// Bytes that end a plain CSV cell, or need quotes when they are in one.
struct CsvSpecial {
    bool byte[256];
};

constexpr CsvSpecial makeCsvSpecial() {
    CsvSpecial table{};
    for (const char c : {',', '"', '\r', '\n'}) table.byte[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr CsvSpecial csvSpecial = makeCsvSpecial();

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void appendCsvCell(std::string_view cell, std::string& out) {
    bool quote = !cell.empty() && (isBlank(cell.front()) || isBlank(cell.back()));
    for (std::size_t i = 0; i < cell.size() && !quote; ++i)
        quote = csvSpecial.byte[static_cast<unsigned char>(cell[i])];
    if (!quote) {
        out.append(cell);
        return;
    }
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '"') {
            out.append(cell.data() + start, i + 1 - start);  // the quote, and then its double
            start = i;
        }
    }
    out.append(cell.data() + start, cell.size() - start);
    out += '"';
}

void CsvReader::checkSize(std::size_t added) {
    recordSize_ += added;
    if (recordSize_ > recordTextLimit) {
        throw RecordsTextError(line_, "a record longer than " + std::to_string(recordTextLimit) + " bytes");
    }
}

void CsvReader::readQuoted(std::string& cell) {
    const std::size_t opened = line_;
    input_.take(1);  // the opening quote
    checkSize(1);
    for (;;) {
        if (input_.available() == 0 && !input_.fill()) throw RecordsTextError(opened, "a quoted cell not closed");
        const char* start = input_.data();
        const std::size_t available = input_.available();
        const auto* quote = static_cast<const char*>(std::memchr(start, '"', available));
        const std::size_t taken = quote == nullptr ? available : static_cast<std::size_t>(quote - start);
        checkSize(taken + 1);
        cell.append(start, taken);
        for (std::size_t i = 0; i < taken; ++i) line_ += start[i] == '\n' ? 1 : 0;
        input_.take(taken);
        if (quote == nullptr) continue;
        input_.take(1);  // the quote
        const int after = input_.peek();
        if (after == '"') {
            cell += '"';
            input_.take(1);
            continue;
        }
        if (after == ',' || after == '\r' || after == '\n' || after == -1) return;
        if (after == ' ' || after == '\t') {
            throw RecordsTextError(line_,
                                   "a blank after the closing quote of a cell (a comma or the line end comes "
                                   "right after it; a blank that belongs to the text goes inside the quotes)");
        }
        throw RecordsTextError(line_, "a quote inside a quoted cell that is not doubled");
    }
}

void CsvReader::readPlain(std::string& cell) {
    for (;;) {
        if (input_.available() == 0 && !input_.fill()) return;
        const char* start = input_.data();
        const std::size_t available = input_.available();
        std::size_t taken = 0;
        while (taken < available && !csvSpecial.byte[static_cast<unsigned char>(start[taken])]) ++taken;
        checkSize(taken);
        cell.append(start, taken);
        input_.take(taken);
        if (taken == available) continue;
        if (start[taken] == '"') throw RecordsTextError(line_, "a quote inside a cell that does not begin with one");
        return;
    }
}

bool CsvReader::next(std::vector<std::string>& cells) {
    const int first = input_.peek();
    if (first == -1) return false;
    blank_ = first == '\n' || first == '\r';
    recordLine_ = line_;
    recordSize_ = 0;
    std::size_t count = 0;
    for (;;) {
        if (count == cells.size()) cells.emplace_back();
        std::string& cell = cells[count++];
        cell.clear();
        if (input_.peek() == '"') {
            readQuoted(cell);
        } else {
            readPlain(cell);
        }
        const int end = input_.peek();
        if (end == ',') {
            input_.take(1);
            checkSize(1);
            continue;
        }
        if (end == '\r') {
            input_.take(1);
            if (input_.peek() != '\n') throw RecordsTextError(line_, "a CR that is not followed by LF outside quotes");
        }
        if (input_.peek() == '\n') {
            input_.take(1);
            ++line_;
        }
        break;
    }
    cells.resize(count);
    return true;
}

}  // namespace real48tool

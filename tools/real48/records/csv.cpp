#include "records/csv.h"

#include "records/records_in_place.h"

namespace real48tool {

namespace {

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

bool CsvReader::next(std::vector<std::string>& cells) {
    // One record's bytes, up to a line end outside quotes or the end of the
    // input, and then parsed where they are; so long a record that it must
    // be over the limit (a doubled quote counts as one byte) goes to the
    // parser as it is, which says so.
    record_.clear();
    bool quoted = false;
    bool ended = false;
    while (!ended && record_.size() <= 2 * recordTextLimit + 2) {
        if (input_.available() == 0 && !input_.fill()) break;
        const char* start = input_.data();
        const std::size_t available = input_.available();
        std::size_t taken = 0;
        while (taken < available && !ended) {
            const char c = start[taken++];
            quoted = quoted != (c == '"');
            ended = c == '\n' && !quoted;
        }
        record_.append(start, taken);
        input_.take(taken);
    }
    if (record_.empty()) return false;
    CsvRecords records(record_, line_);
    records.next(views_);
    line_ = records.nextLine();
    recordLine_ = records.line();
    blank_ = records.blank();
    cells.resize(views_.size());
    for (std::size_t i = 0; i < views_.size(); ++i) cells[i].assign(views_[i]);
    return true;
}

}  // namespace real48tool

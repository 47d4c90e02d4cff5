// The as-dumped shortcut of a load against a template: a row that is, byte
// for byte, the row dump writes for the record it names is that record
// unchanged, taken without a cell read.
#include <charconv>
#include <cstring>

#include "cli/pipeline/row_batch.h"

namespace real48tool {

bool RowBatch::takeAsDumped(CsvRecords& rows) {
    const RowsContext& shared = *context;
    const LoadRequest& request = shared.request;
    const std::string_view rest = rows.rest();
    // The record number in front, as dump writes it: digits, then a comma.
    std::uint64_t parsed = 0;
    const char* const end = rest.data() + rest.size();
    const auto [after, error] = std::from_chars(rest.data(), end, parsed);
    if (error != std::errc() || after == end || *after != ',' ||
        parsed >= static_cast<std::uint64_t>(request.templateRecords)) {
        return false;
    }
    const auto number = static_cast<std::int64_t>(parsed);
    std::string unread;
    const unsigned char* record = window.record(shared.templateInput, shared.templatePlace, number, unread);
    if (record == nullptr) return false;  // the row is read as any other, and fails so
    dumped.clear();
    dumpedFaults.clear();
    shared.asDumped->write(number, record, 1, request.recordSize, shared.offsets.data(), dumped, dumpedFaults);
    const std::string_view row = dumped.text();
    if (!dumpedFaults.empty() || !rest.starts_with(row) || std::memchr(row.data(), '\n', row.size() - 1) != nullptr) {
        return false;
    }
    items.push_back({rows.nextLine(), number, false, -1});
    records.insert(records.end(), record, record + request.recordSize);
    rows.skipLine(row.size());
    return true;
}

}  // namespace real48tool

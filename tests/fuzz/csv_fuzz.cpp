// Arbitrary bytes as CSV: the streaming reader fed 1 to 17 bytes at a time
// gives what the parse of the whole text in place gives, records and the
// first malformed line alike; the text cut where a load's batch ends (the
// last record end of a prefix) parses to the same records in two parts;
// and the records accepted, written again, read back to the same cells.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "records/csv.h"
#include "records/records_in_place.h"
#include "text_fuzz.h"

using namespace real48tool;

namespace {

using Parsed = fuzzcheck::Parsed<std::vector<std::string>>;

Parsed inPlace(std::string_view text, std::size_t firstLine, Parsed parsed = {}) {
    CsvRecords rows(text, firstLine);
    std::vector<std::string_view> cells;
    parsed.nextLine = 0;
    parsed.malformed = fuzzcheck::untilMalformed([&] {
        while (rows.next(cells)) {
            parsed.records.emplace_back(cells.begin(), cells.end());
            parsed.lines.push_back(rows.line());
        }
        parsed.nextLine = rows.nextLine();
    });
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto [seed, text] = fuzzcheck::seededText(data, size);
    // The reader passes over a byte order mark at the start; the parse in
    // place is given the text after it, as a load's batches are.
    const std::string_view body = fuzzcheck::afterMark(text);
    Parsed whole = inPlace(body, 1);
    Parsed pieces = fuzzcheck::streamed<CsvReader, std::vector<std::string>>(
        text, seed, [](CsvReader& reader, std::vector<std::string>& cells) { return reader.next(cells); });
    pieces.nextLine = whole.nextLine;  // the reader does not say it
    REQUIRE(pieces == whole);

    // A batch of a load ends at the last record end in what it read.
    const std::size_t prefix = body.empty() ? 0 : seed % (body.size() + 1);
    const std::size_t end = lastCsvRecordEnd(body.substr(0, prefix));
    Parsed parts = inPlace(body.substr(0, end), 1);
    if (!parts.malformed.found) parts = inPlace(body.substr(end), parts.nextLine, parts);
    REQUIRE(parts == whole);

    if (whole.malformed.found) return 0;
    std::string written;
    for (const std::vector<std::string>& record : whole.records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i > 0) written += ',';
            appendCsvCell(record[i], written);
        }
        written += '\n';
    }
    const Parsed again = inPlace(written, 1);
    REQUIRE(!again.malformed.found && again.records == whole.records);
    return 0;
}

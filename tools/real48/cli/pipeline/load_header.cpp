/*
 * Turns the header row of CSV rows into the layout that every later batch reads from the shared
 * context: the cell index of each requested column, the record cell and the expected width. The
 * context must be filled before the first batch starts, since workers read it without a lock.
 * Places and offsets are appended, so it has to come in fresh.
 */
#include "cli/pipeline/load_header.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "failures/text.h"

namespace real48tool {

HeaderEnd readHeader(std::string_view text, RowsContext& context) {
    const LoadRequest& request = context.request;
    CsvRecords rows(text, 1);
    std::vector<std::string_view> header;
    try {
        rows.next(header);
    } catch (const RecordsTextError& malformed) {
        failValue(request.name + ": " + malformed.what());
    }
    const auto place = [&](std::string_view column) {
        const auto found = std::find(header.begin(), header.end(), column);
        // Only names looked up here are checked for repeats; a repeated column that nobody asks
        // for passes.
        if (found != header.end() && std::find(found + 1, header.end(), column) != header.end()) {
            failRow(request.name, rows.line(), "", "the header names the column " + quotedWhole(column) + " twice");
        }
        return found;
    };
    for (const Column& column : request.columns) {
        const auto found = place(column.name);
        if (found == header.end()) {
            failValue(request.name + ": column " + quotedWhole(column.name) + " is not in the header");
        }
        context.places.push_back(static_cast<std::size_t>(found - header.begin()));
    }
    const auto recordColumn = place("record");
    if (request.templateDescriptor >= 0) {
        // Misspellings come before the missing column, so a header with "Record" is told of that
        // name.
        for (const std::string_view name : header) {
            if (misspellsRecord(name, request.columns)) failValue(request.name + ": " + misspelledRecord(name));
        }
        if (recordColumn == header.end() && !request.rowsInRecordOrder) {
            failValue(request.name + ": the header has " + std::string(noRecordColumn));
        }
    }
    context.hasRecord = recordColumn != header.end();
    context.hasRecordKnown = true;
    // Equals the width when there is no record column, so it is an index only while hasRecord is
    // true.
    context.recordPlace = static_cast<std::size_t>(recordColumn - header.begin());
    context.width = header.size();
    // Places 2, 3, 4 let a batch point straight into its cells; 2, 4 make it copy them.
    context.consecutive = !context.places.empty();
    for (std::size_t i = 1; i < context.places.size(); ++i) {
        context.consecutive = context.consecutive && context.places[i] == context.places[0] + i;
    }
    if (request.templateDescriptor >= 0) {
        auto formatter = std::make_unique<RowFormatter>(request.columns, request.style, RecordFormat::csv);
        // Compared byte for byte: any difference leaves asDumped null, and rows are parsed the
        // ordinary way.
        if (text.substr(0, rows.position()) == formatter->header()) {
            for (const Column& column : request.columns) context.offsets.push_back(column.offset);
            context.asDumped = std::move(formatter);
        }
    }
    return {rows.position(), rows.line(), rows.nextLine()};
}

}  // namespace real48tool

#include "cli/pipeline/row_batch.h"

#include <algorithm>
#include <cstring>

#include "failures/text.h"
#include "numbers/decimal_text.h"

namespace real48tool {

void failRow(const std::string& input, std::size_t line, std::string_view column, const std::string& why) {
    failValue(input + ": line " + std::to_string(line) +
              (column.empty() ? std::string() : ", column " + quotedWhole(column)) + ": " + why);
}

// Against a template a row names the record it edits in its record cell;
// a name that is "record" but for case or blanks ("Record", " record"), and
// is no column's, is a misspelling of it, not a column to ignore.
bool misspellsRecord(std::string_view name, const std::vector<Column>& columns) {
    if (name.size() < 6 || name == "record") return false;
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const std::string_view core = name.substr(first, name.find_last_not_of(" \t") + 1 - first);
    return core.size() == 6 &&
           std::equal(core.begin(), core.end(), "record", [](char a, char b) { return (a | 0x20) == b; }) &&
           std::none_of(columns.begin(), columns.end(), [name](const Column& column) { return column.name == name; });
}

std::string misspelledRecord(std::string_view name) {
    return "the name " + quotedWhole(name) + " is 'record' but for case or blanks: name the record column 'record'";
}

void RowBatch::run() {
    items.clear();
    records.clear();
    failures.clear();
    lines = 0;
    decided = false;
    window.forget();
    if (context->csv) {
        runCsv();
    } else {
        runJson();
    }
    clean =
        failures.empty() && std::none_of(items.begin(), items.end(), [](const BatchRow& item) { return item.blank; });
    // Without a template the rows' numbers are their places: only a
    // template's record cells can leave a gap.
    consecutive = context->request.templateDescriptor < 0 ||
                  std::adjacent_find(items.begin(), items.end(), [](const BatchRow& item, const BatchRow& after) {
                      return after.number != item.number + 1;
                  }) == items.end();
}

void RowBatch::runCsv() {
    const RowsContext& shared = *context;
    CsvRecords rows(std::string_view(text.data() + begin, size - begin), 0);
    std::size_t rowIndex = 0;
    for (;;) {
        if (shared.asDumped && takeAsDumped(rows)) {
            ++rowIndex;
            continue;
        }
        try {
            if (!rows.next(cells)) break;
        } catch (const RecordsTextError& malformed) {
            items.push_back({malformed.line(), 0, false, -1});
            failLast(RowFailure::Stage::syntax, malformed.line(), "", malformed.reason());
            return;
        }
        const std::size_t line = rows.line();
        const bool blank = rows.blank();
        items.push_back({line, 0, blank, -1});
        // A blank line among the rows is a row of one empty cell, which
        // only a header of one column takes; at the end it is none. Whether
        // rows follow is for the one who takes the rows in order to see.
        if (blank && shared.width != 1) continue;
        if (cells.size() != shared.width) {
            failLast(RowFailure::Stage::shape, line, "",
                     std::to_string(cells.size()) + " cells where the header has " + std::to_string(shared.width));
            return;
        }
        if (shared.consecutive) {
            rowTexts = cells.data() + shared.places.front();
        } else {
            for (std::size_t i = 0; i < shared.places.size(); ++i) texts[i] = cells[shared.places[i]];
            rowTexts = texts.data();
        }
        hasRecordCell = shared.hasRecord;
        if (hasRecordCell) recordCell = cells[shared.recordPlace];
        anyNull = false;
        // A failure of a blank line's row counts only if rows follow: go on.
        if (!convert(line, rowIndex++) && !blank) return;
    }
    lines = rows.nextLine();
}

void RowBatch::runJson() {
    const RowsContext& shared = *context;
    std::string_view rest(text.data() + begin, size - begin);
    std::size_t next = 0;
    std::size_t lineEnds = 0;
    std::size_t rowIndex = 0;
    bool hasRecord = shared.hasRecord;
    bool known = shared.hasRecordKnown;
    const bool withTemplate = shared.request.templateDescriptor >= 0;
    while (!rest.empty()) {
        const std::size_t line = next++;
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view content = rest.substr(0, end);
        lineEnds += end < rest.size() ? 1 : 0;
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (content.size() > recordTextLimit) {
            items.push_back({line, 0, false, -1});
            failLast(RowFailure::Stage::syntax, line, "",
                     "a line longer than " + std::to_string(recordTextLimit) + " bytes");
            return;
        }
        if (content.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        items.push_back({line, 0, false, -1});
        try {
            parseJsonLine(content, line, members, scratch, context->paths.nested() ? &events : nullptr, &names);
        } catch (const RecordsTextError& malformed) {
            failLast(RowFailure::Stage::syntax, line, "", malformed.reason());
            return;
        }
        // Rows mostly have the names of the row before, in its order.
        if (!names.matched || memberPlaces.size() != shared.request.columns.size()) placeMembers();
        if (!jsonRow(line)) return;
        const auto record = members.begin() + static_cast<std::ptrdiff_t>(recordMember);
        // Every column is among the members (jsonRow), each once: only a row
        // with more members than those and the record has others to look at.
        const std::size_t named = shared.request.columns.size() + (record != members.end() ? 1 : 0);
        if (withTemplate && members.size() > named) {
            for (const JsonMember& member : members) {
                if (misspellsRecord(member.name, shared.request.columns)) {
                    failLast(RowFailure::Stage::shape, line, "", misspelledRecord(member.name));
                    return;
                }
            }
        }
        if (!known) {
            known = true;
            hasRecord = record != members.end();
            decided = true;
            decidedHasRecord = hasRecord;
        }
        if (hasRecord != (record != members.end())) {
            failLast(RowFailure::Stage::shape, line, "record",
                     hasRecord ? "missing, where the first row has one" : "given, where the first row has none");
            return;
        }
        if (withTemplate && !hasRecord && !shared.request.rowsInRecordOrder) {
            failLast(RowFailure::Stage::shape, line, "", std::string(noRecordColumn));
            return;
        }
        hasRecordCell = hasRecord;
        if (hasRecord) {
            if (record->kind != JsonValue::Kind::number && record->kind != JsonValue::Kind::string) {
                failLast(RowFailure::Stage::shape, line, "record", "not a record number");
                return;
            }
            recordCell = record->text;
        }
        if (!convert(line, rowIndex++)) return;
    }
    lines = lineEnds;
}

// Where the columns' members and the record's stand among the members of
// the JSON object last parsed.
void RowBatch::placeMembers() {
    const std::vector<Column>& columns = context->request.columns;
    memberPlaces.resize(columns.size());
    std::size_t guess = 0;  // rows mostly keep one order of members
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        std::size_t at = guess < members.size() && members[guess].name == column.name ? guess : members.size();
        for (std::size_t k = 0; at == members.size() && k < members.size(); ++k) {
            if (members[k].name == column.name) at = k;
        }
        memberPlaces[i] = at;
        if (at != members.size()) guess = at + 1;
    }
    recordMember = static_cast<std::size_t>(
        std::find_if(members.begin(), members.end(), [](const JsonMember& member) { return member.name == "record"; }) -
        members.begin());
}

// The columns' cells of the JSON object last parsed, into texts and nulls.
bool RowBatch::jsonRow(std::size_t line) {
    if (context->paths.nested()) return nestedJsonRow(line);
    const std::vector<Column>& columns = context->request.columns;
    anyNull = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const std::size_t at = memberPlaces[i];
        if (at == members.size()) {
            if (!column.condition) return failLast(RowFailure::Stage::shape, line, column.name, "missing");
            leaveOut(i);  // a form's: its tag decides
            continue;
        }
        if (!jsonCell(line, i, members[at].kind, members[at].text)) return false;
    }
    rowTexts = texts.data();
    return true;
}

// Column i's cell of a JSON row, its value of that kind, into texts and nulls.
bool RowBatch::jsonCell(std::size_t line, std::size_t i, JsonValue::Kind kind, std::string_view cell) {
    const Column& column = context->request.columns[i];
    nulls[i] = kind == JsonValue::Kind::null ? 1 : 0;
    anyNull = anyNull || nulls[i] != 0;
    // A set's cell is a JSON array of its members.
    if (kind == JsonValue::Kind::nested && column.type != ColumnType::set) {
        return failLast(RowFailure::Stage::shape, line, column.name,
                        "a nested object or array, for a column of " + typeName(column));
    }
    if (kind == JsonValue::Kind::boolean && column.type != ColumnType::boolean) {
        return failLast(RowFailure::Stage::shape, line, column.name,
                        "true or false, for a column of " + typeName(column));
    }
    if (kind == JsonValue::Kind::number && context->textColumns[i] != 0) {
        return failLast(RowFailure::Stage::shape, line, column.name,
                        "a number, for a column of " + typeName(column) + " (its text is a JSON string)");
    }
    texts[i] = cell;
    return true;
}

// The same for the columns of a nested layout: each member found in the
// tree of the layout's objects and arrays, and walked into where it is one.
bool RowBatch::nestedJsonRow(std::size_t line) {
    const std::vector<Column>& columns = context->request.columns;
    const JsonPaths& paths = context->paths;
    anyNull = false;
    given.assign(columns.size(), 0);
    const auto give = [&](std::size_t i, JsonValue::Kind kind, std::string_view cell) {
        if (given[i] != 0) return failLast(RowFailure::Stage::shape, line, columns[i].name, "given twice");
        given[i] = 1;
        return jsonCell(line, i, kind, cell);
    };
    for (const JsonMember& member : members) {
        const std::size_t node = paths.member(member.name);
        if (node == JsonPaths::none) continue;
        const std::size_t leaf = paths.column(node);
        if (leaf != JsonPaths::none) {
            if (!give(leaf, member.kind, member.text)) return false;
            continue;
        }
        if (member.kind != JsonValue::Kind::nested) {
            return failLast(RowFailure::Stage::shape, line, member.name,
                            "no object or array, where the layout has one");
        }
        std::string at;
        if (!paths.cells(node, events.data() + member.firstEvent, member.eventCount, nestedCells, at, why)) {
            return failLast(RowFailure::Stage::shape, line, at, why);
        }
        for (const JsonPaths::Cell& cell : nestedCells) {
            if (!give(cell.column, cell.kind, cell.text)) return false;
        }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (given[i] != 0) continue;
        if (!columns[i].condition) return failLast(RowFailure::Stage::shape, line, columns[i].name, "missing");
        leaveOut(i);
    }
    rowTexts = texts.data();
    return true;
}

// The template's record of that number; nullptr, the failure added to
// the row, when it cannot be read.
const unsigned char* RowBatch::original(std::int64_t number, std::size_t line) {
    std::string error;
    const unsigned char* record = window.record(context->templateInput, context->templatePlace, number, error);
    if (record == nullptr) failLast(RowFailure::Stage::cells, line, "", std::move(error), true);
    return record;
}

// The row's record from texts (and the record cell): its number, the
// template's bytes or zeros, each column converted in its place.
bool RowBatch::convert(std::size_t line, std::size_t rowIndex) {
    const RowsContext& shared = *context;
    const LoadRequest& request = shared.request;
    const bool withTemplate = request.templateDescriptor >= 0;
    BatchRow& item = items.back();
    std::int64_t number = firstRow + static_cast<std::int64_t>(rowIndex);
    if (withTemplate) {
        if (hasRecordCell) {
            try {
                number = parseInteger(recordCell, 0, INT64_MAX);
            } catch (const Failure& failure) {
                return failLast(RowFailure::Stage::record, line, "record",
                                std::string("not a record number: ") + failure.what());
            }
            if (number >= request.templateRecords) {
                return failLast(RowFailure::Stage::record, line, "record",
                                "record " + std::to_string(number) + " is not in " + request.templateName +
                                    ", whose records are 0 to " + std::to_string(request.templateRecords - 1) + " (" +
                                    std::to_string(request.templateRecords) + " of them)");
            }
        } else if (number >= request.templateRecords) {
            return failLast(RowFailure::Stage::record, line, "",
                            "more rows than the " + std::to_string(request.templateRecords) + " records of " +
                                request.templateName + " (the rows have no record column)");
        }
    }
    item.number = number;
    const std::size_t at = records.size();
    records.resize(at + request.recordSize);
    unsigned char* record = records.data() + at;
    const unsigned char* before = nullptr;
    if (withTemplate) {
        before = original(number, line);
        if (before == nullptr) return false;
        std::memcpy(record, before, request.recordSize);
    }  // else the record is zeros, as resize made it
    std::size_t failed = 0;
    if (shared.reader.readRow(rowTexts, anyNull ? nulls.data() : nullptr, record, before, failed, why)) return true;
    return failLast(RowFailure::Stage::cells, line, request.columns[failed].name, std::move(why));
}

}  // namespace real48tool

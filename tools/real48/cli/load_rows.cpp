#include "cli/load_rows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "cli/io.h"
#include "cli/jobs.h"
#include "cli/stop_signals.h"
#include "failures/text.h"
#include "numbers/decimal_text.h"
#include "records/cell_reader.h"
#include "records/json_paths.h"
#include "records/records_in_place.h"
#include "records/row_writer.h"

namespace real48tool {

namespace {

// A batch holds about this much text, more when one row is longer; a
// batch size for tests is at most mostBatchText.
constexpr std::size_t batchText = std::size_t{1} << 20;
constexpr std::size_t mostBatchText = std::size_t{1} << 25;

// A batch without a row end this large holds a row over the limit (a
// doubled quote counts as one byte of it): the parser says so.
constexpr std::size_t largestBatch = 2 * recordTextLimit + 16;

// All batches in flight together take about this much memory at most.
constexpr std::size_t memoryBudget = std::size_t{48} << 20;

// The template is read a window of records at a time.
constexpr std::size_t templateWindow = std::size_t{1} << 18;

// Why a row cannot be taken, and when a thread reading the rows in order
// would have found it: syntax as the row is read (before the blank lines
// in front of it count as rows), shape as it is handed out, then its record
// cell, then its cells.
struct RowFailure {
    enum class Stage { syntax, shape, record, cells } stage;
    std::size_t line;    // in its batch, from 0
    std::string column;  // none when empty
    std::string reason;
    bool whole = false;  // the reason is the whole message, without input and line
};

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

// Why rows without a record column are refused against a template.
const std::string_view noRecordColumn =
    "no record column, which names the record each row edits: add it, or give --rows-in-record-order where the "
    "rows are the template's records 0, 1, 2, ... in order";

// One row of a batch, or a blank line.
struct Item {
    std::size_t line;  // in its batch, from 0
    std::int64_t number;
    bool blank;
    int failure;  // its index in the batch's failures, -1 for none
};

}  // namespace

// What every batch shares: the columns, where they stand among a CSV row's
// cells, the template.
struct Shared {
    explicit Shared(const LoadRequest& r)
        : request(r), csv(r.format == RecordFormat::csv), reader(r.columns, r.style), paths(r.columns) {}

    const LoadRequest& request;
    bool csv;
    CellReader reader;
    JsonPaths paths;                  // where the columns stand in a JSON row
    std::vector<std::size_t> places;  // of each column among the cells
    bool consecutive = false;         // the columns' cells stand one after the other, in order
    std::size_t width = 0;
    bool hasRecord = false;  // JSON: known once a row has said it
    bool hasRecordKnown = false;
    std::size_t recordPlace = 0;
    // With a template and the header that dump writes: the rows that dump
    // writes for the template's records, against which each row is held
    // first. A row that is its record's text, byte for byte, is that
    // record unchanged, and needs no cell read.
    std::unique_ptr<RowFormatter> asDumped;
    std::vector<std::int64_t> offsets;  // of the columns in a record
};

namespace {

struct Batch : Task {
    const Shared* shared = nullptr;
    std::vector<char> text;
    std::size_t begin = 0;  // the first byte of a row (after the header)
    std::size_t size = 0;
    std::int64_t firstRow = 0;  // the number of the first row, when the rows have no record column
    // What it gives back.
    std::vector<Item> items;
    std::vector<unsigned char> records;
    std::vector<RowFailure> failures;
    std::size_t lines = 0;     // line ends in the text
    bool clean = false;        // no row failed or is blank: each item has its record, in order
    bool consecutive = false;  // the items' record numbers follow one another
    bool decidedHasRecord = false;
    bool decided = false;
    // Its memory when it was last handed back, for the thread that reads.
    std::size_t footprint = 0;
    // The template's window of records.
    std::vector<unsigned char> window;
    std::int64_t windowFirst = 0;
    std::int64_t windowCount = 0;
    // Scratch reused from row to row.
    std::vector<std::string_view> cells;
    std::vector<std::string_view> texts;
    const std::string_view* rowTexts = nullptr;  // the columns' cells of the row: texts, or a run of cells
    std::vector<unsigned char> nulls;
    std::vector<JsonMember> members;
    std::string scratch;
    // A nested layout's rows: a member's events, the cells found in them,
    // the columns given so far.
    std::vector<JsonEvent> events;
    std::vector<JsonPaths::Cell> nestedCells;
    std::string nestedScratch;
    std::vector<unsigned char> given;
    std::string why;    // a cell's failure
    TextBuffer dumped;  // the row dump writes for a template record
    std::vector<CellFault> dumpedFaults;
    std::string_view recordCell;
    bool hasRecordCell = false;
    bool anyNull = false;

    void run() override;

   private:
    void runCsv();
    void runJson();
    // Adds a failure to the item last added; false, so that a caller can stop.
    bool failItem(RowFailure::Stage stage, std::size_t line, std::string_view column, std::string reason,
                  bool whole = false) {
        failures.push_back({stage, line, std::string(column), std::move(reason), whole});
        items.back().failure = static_cast<int>(failures.size() - 1);
        return false;
    }
    bool convert(std::size_t line, std::size_t rowIndex);
    bool takeAsDumped(CsvRecords& rows);
    const unsigned char* templateRecord(std::int64_t number, std::string& error);
    const unsigned char* original(std::int64_t number, std::size_t line);
    bool jsonRow(std::size_t line);
    bool nestedJsonRow(std::size_t line);
    bool jsonCell(std::size_t line, std::size_t i, JsonValue::Kind kind, std::string_view text);
    // A member of a variant part's form left out of a JSON row.
    void leaveOut(std::size_t i) {
        nulls[i] = CellReader::absent;
        texts[i] = {};
        anyNull = true;
    }
};

void Batch::run() {
    items.clear();
    records.clear();
    failures.clear();
    lines = 0;
    decided = false;
    windowCount = 0;
    if (shared->csv) {
        runCsv();
    } else {
        runJson();
    }
    clean = failures.empty() && std::none_of(items.begin(), items.end(), [](const Item& item) { return item.blank; });
    // Without a template the rows' numbers are their places: only a
    // template's record cells can leave a gap.
    consecutive = shared->request.templateDescriptor < 0 ||
                  std::adjacent_find(items.begin(), items.end(), [](const Item& item, const Item& after) {
                      return after.number != item.number + 1;
                  }) == items.end();
}

void Batch::runCsv() {
    const Shared& s = *shared;
    CsvRecords rows(std::string_view(text.data() + begin, size - begin), 0);
    std::size_t rowIndex = 0;
    for (;;) {
        if (s.asDumped && takeAsDumped(rows)) {
            ++rowIndex;
            continue;
        }
        try {
            if (!rows.next(cells)) break;
        } catch (const RecordsTextError& malformed) {
            items.push_back({malformed.line(), 0, false, -1});
            failItem(RowFailure::Stage::syntax, malformed.line(), "", malformed.reason());
            return;
        }
        const std::size_t line = rows.line();
        const bool blank = rows.blank();
        items.push_back({line, 0, blank, -1});
        // A blank line among the rows is a row of one empty cell, which
        // only a header of one column takes; at the end it is none. Whether
        // rows follow is for the one who takes the rows in order to see.
        if (blank && s.width != 1) continue;
        if (cells.size() != s.width) {
            failItem(RowFailure::Stage::shape, line, "",
                     std::to_string(cells.size()) + " cells where the header has " + std::to_string(s.width));
            return;
        }
        if (s.consecutive) {
            rowTexts = cells.data() + s.places.front();
        } else {
            for (std::size_t i = 0; i < s.places.size(); ++i) texts[i] = cells[s.places[i]];
            rowTexts = texts.data();
        }
        hasRecordCell = s.hasRecord;
        if (hasRecordCell) recordCell = cells[s.recordPlace];
        anyNull = false;
        // A failure of a blank line's row counts only if rows follow: go on.
        if (!convert(line, rowIndex++) && !blank) return;
    }
    lines = rows.nextLine();
}

void Batch::runJson() {
    const Shared& s = *shared;
    std::string_view rest(text.data() + begin, size - begin);
    std::size_t next = 0;
    std::size_t rowIndex = 0;
    bool hasRecord = s.hasRecord;
    bool known = s.hasRecordKnown;
    const bool withTemplate = s.request.templateDescriptor >= 0;
    while (!rest.empty()) {
        const std::size_t line = next++;
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view content = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (content.size() > recordTextLimit) {
            items.push_back({line, 0, false, -1});
            failItem(RowFailure::Stage::syntax, line, "",
                     "a line longer than " + std::to_string(recordTextLimit) + " bytes");
            return;
        }
        if (content.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        items.push_back({line, 0, false, -1});
        try {
            parseJsonLine(content, line, members, scratch);
        } catch (const RecordsTextError& malformed) {
            failItem(RowFailure::Stage::syntax, line, "", malformed.reason());
            return;
        }
        if (!jsonRow(line)) return;
        const auto record = std::find_if(members.begin(), members.end(),
                                         [](const JsonMember& member) { return member.name == "record"; });
        // Every column is among the members (jsonRow), each once: only a row
        // with more members than those and the record has others to look at.
        const std::size_t named = s.request.columns.size() + (record != members.end() ? 1 : 0);
        if (withTemplate && members.size() > named) {
            for (const JsonMember& member : members) {
                if (misspellsRecord(member.name, s.request.columns)) {
                    failItem(RowFailure::Stage::shape, line, "", misspelledRecord(member.name));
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
            failItem(RowFailure::Stage::shape, line, "record",
                     hasRecord ? "missing, where the first row has one" : "given, where the first row has none");
            return;
        }
        if (withTemplate && !hasRecord && !s.request.rowsInRecordOrder) {
            failItem(RowFailure::Stage::shape, line, "", std::string(noRecordColumn));
            return;
        }
        hasRecordCell = hasRecord;
        if (hasRecord) {
            if (record->kind != JsonValue::Kind::number && record->kind != JsonValue::Kind::string) {
                failItem(RowFailure::Stage::shape, line, "record", "not a record number");
                return;
            }
            recordCell = record->text;
        }
        if (!convert(line, rowIndex++)) return;
    }
    lines = static_cast<std::size_t>(std::count(text.data() + begin, text.data() + size, '\n'));
}

// The columns' cells of the JSON object last parsed, into texts and nulls.
bool Batch::jsonRow(std::size_t line) {
    if (shared->paths.nested()) return nestedJsonRow(line);
    const std::vector<Column>& columns = shared->request.columns;
    anyNull = false;
    std::size_t guess = 0;  // rows mostly keep one order of members
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        std::size_t at = guess < members.size() && members[guess].name == column.name ? guess : members.size();
        for (std::size_t k = 0; at == members.size() && k < members.size(); ++k) {
            if (members[k].name == column.name) at = k;
        }
        if (at == members.size()) {
            if (!column.condition) return failItem(RowFailure::Stage::shape, line, column.name, "missing");
            leaveOut(i);  // a form's: its tag decides
            continue;
        }
        guess = at + 1;
        if (!jsonCell(line, i, members[at].kind, members[at].text)) return false;
    }
    rowTexts = texts.data();
    return true;
}

// Column i's cell of a JSON row, its value of that kind, into texts and nulls.
bool Batch::jsonCell(std::size_t line, std::size_t i, JsonValue::Kind kind, std::string_view cell) {
    const Column& column = shared->request.columns[i];
    nulls[i] = kind == JsonValue::Kind::null ? 1 : 0;
    anyNull = anyNull || nulls[i] != 0;
    // A set's cell is a JSON array of its members.
    if (kind == JsonValue::Kind::nested && column.type != ColumnType::set) {
        return failItem(RowFailure::Stage::shape, line, column.name,
                        "a nested object or array, for a column of " + typeName(column));
    }
    if (kind == JsonValue::Kind::boolean && column.type != ColumnType::boolean) {
        return failItem(RowFailure::Stage::shape, line, column.name,
                        "true or false, for a column of " + typeName(column));
    }
    if (kind == JsonValue::Kind::number && isTextColumn(column)) {
        return failItem(RowFailure::Stage::shape, line, column.name,
                        "a number, for a column of " + typeName(column) + " (its text is a JSON string)");
    }
    texts[i] = cell;
    return true;
}

// The same for the columns of a nested layout: each member found in the
// tree of the layout's objects and arrays, and walked into where it is one.
bool Batch::nestedJsonRow(std::size_t line) {
    const std::vector<Column>& columns = shared->request.columns;
    const JsonPaths& paths = shared->paths;
    anyNull = false;
    given.assign(columns.size(), 0);
    nestedScratch.clear();
    std::size_t room = 0;
    for (const JsonMember& member : members) room += member.text.size();
    nestedScratch.reserve(room);
    const auto give = [&](std::size_t i, JsonValue::Kind kind, std::string_view cell) {
        if (given[i] != 0) return failItem(RowFailure::Stage::shape, line, columns[i].name, "given twice");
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
            return failItem(RowFailure::Stage::shape, line, member.name,
                            "no object or array, where the layout has one");
        }
        std::string at;
        try {
            parseJsonNested(member.text, line, events, nestedScratch);
        } catch (const RecordsTextError& malformed) {
            return failItem(RowFailure::Stage::syntax, line, "", malformed.reason());
        }
        if (!paths.cells(node, events, nestedCells, at, why)) {
            return failItem(RowFailure::Stage::shape, line, at, why);
        }
        for (const JsonPaths::Cell& cell : nestedCells) {
            if (!give(cell.column, cell.kind, cell.text)) return false;
        }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (given[i] != 0) continue;
        if (!columns[i].condition) return failItem(RowFailure::Stage::shape, line, columns[i].name, "missing");
        leaveOut(i);
    }
    rowTexts = texts.data();
    return true;
}

// The template's record of that number, through the window; nullptr, with
// the reason in error, when the template is shorter than it was.
const unsigned char* Batch::templateRecord(std::int64_t number, std::string& error) {
    const LoadRequest& request = shared->request;
    const std::int64_t recordBytes = static_cast<std::int64_t>(request.recordSize);
    if (number < windowFirst || number >= windowFirst + windowCount) {
        const std::int64_t count = std::max<std::int64_t>(
            1, std::min(static_cast<std::int64_t>(templateWindow) / recordBytes, request.templateRecords - number));
        window.resize(static_cast<std::size_t>(count * recordBytes));
        std::size_t done = 0;
        while (done < window.size()) {
            const ssize_t n =
                pread(request.templateDescriptor, window.data() + done, window.size() - done,
                      static_cast<off_t>(request.templateSkip + number * recordBytes) + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                windowCount = 0;
                error = "cannot read " + request.templateName + ": " + (n < 0 ? reason(errno) : "it is shorter now");
                return nullptr;
            }
            done += static_cast<std::size_t>(n);
        }
        windowFirst = number;
        windowCount = count;
    }
    return window.data() + (number - windowFirst) * recordBytes;
}

// The same, the failure added to the row when there is none.
const unsigned char* Batch::original(std::int64_t number, std::size_t line) {
    std::string error;
    const unsigned char* record = templateRecord(number, error);
    if (record == nullptr) failItem(RowFailure::Stage::cells, line, "", std::move(error), true);
    return record;
}

// Takes the next row when it is, byte for byte, the row that dump writes
// for the template record it names (on one line): that record, unchanged.
// False, the rows as they were, for any other row.
bool Batch::takeAsDumped(CsvRecords& rows) {
    const Shared& s = *shared;
    const LoadRequest& request = s.request;
    const std::string_view rest = rows.rest();
    // The record number in front, as dump writes it: digits, then a comma.
    std::size_t digits = 0;
    std::int64_t number = 0;
    for (; digits < rest.size() && digits < 18 && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
        number = number * 10 + (rest[digits] - '0');
    }
    if (digits == 0 || digits == rest.size() || rest[digits] != ',' || number >= request.templateRecords) return false;
    std::string error;
    const unsigned char* record = templateRecord(number, error);
    if (record == nullptr) return false;  // the row is read as any other, and fails so
    dumped.clear();
    dumpedFaults.clear();
    s.asDumped->write(number, record, 1, request.recordSize, s.offsets.data(), dumped, dumpedFaults);
    const std::string_view row = dumped.text();
    if (!dumpedFaults.empty() || !rest.starts_with(row) || std::memchr(row.data(), '\n', row.size() - 1) != nullptr) {
        return false;
    }
    items.push_back({rows.nextLine(), number, false, -1});
    records.insert(records.end(), record, record + request.recordSize);
    rows.skipLine(row.size());
    return true;
}

// The row's record from texts (and the record cell): its number, the
// template's bytes or zeros, each column converted in its place.
bool Batch::convert(std::size_t line, std::size_t rowIndex) {
    const Shared& s = *shared;
    const LoadRequest& request = s.request;
    const bool withTemplate = request.templateDescriptor >= 0;
    Item& item = items.back();
    std::int64_t number = firstRow + static_cast<std::int64_t>(rowIndex);
    if (withTemplate) {
        if (hasRecordCell) {
            try {
                number = parseInteger(recordCell, 0, INT64_MAX);
            } catch (const Failure& failure) {
                return failItem(RowFailure::Stage::record, line, "record",
                                std::string("not a record number: ") + failure.what());
            }
            if (number >= request.templateRecords) {
                return failItem(RowFailure::Stage::record, line, "record",
                                "record " + std::to_string(number) + " is not in " + request.templateName +
                                    ", whose records are 0 to " + std::to_string(request.templateRecords - 1) + " (" +
                                    std::to_string(request.templateRecords) + " of them)");
            }
        } else if (number >= request.templateRecords) {
            return failItem(RowFailure::Stage::record, line, "",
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
    if (s.reader.readRow(rowTexts, anyNull ? nulls.data() : nullptr, record, before, failed, why)) return true;
    return failItem(RowFailure::Stage::cells, line, request.columns[failed].name, std::move(why));
}

}  // namespace

struct LoadRows::Impl {
    Impl(const LoadRequest& r, ReadSome source)
        : request(r),
          read(std::move(source)),
          shared(request),
          textSize(batchSize("REAL48_LOAD_BATCH", batchText, mostBatchText)),
          workers(r.jobs - 1) {}

    const LoadRequest request;
    ReadSome read;
    Shared shared;
    std::size_t textSize;
    std::vector<char> carry;  // text after the last row end of a batch: the next one's start
    bool ended = false;
    bool started = false;

    std::vector<std::unique_ptr<Batch>> batches;
    std::vector<Batch*> free;
    std::deque<Batch*> pending;

    // The rows handed out: the batch and item, the base of its lines.
    Batch* batch = nullptr;
    std::size_t position = 0;
    std::size_t lineBase = 1;  // the line of a batch's line 0
    std::int64_t rowCount = 0;
    std::int64_t rowsGiven = 0;  // rows of the batches started, for the next one's first row

    // Blank lines not yet known to be rows: of more than one column, the first
    // one's line; of one column, their rows, kept.
    bool blankPending = false;
    std::size_t blankLine = 0;
    struct Held {
        std::size_t line;
        std::int64_t number;
        std::vector<unsigned char> record;
        int failure;
        std::vector<RowFailure> failures;
    };
    std::deque<Held> held;
    bool releasing = false;

    // The row handed out last.
    std::size_t line = 0;
    std::int64_t number = 0;
    const unsigned char* record = nullptr;
    const RowFailure* failure = nullptr;
    Held current;

    Workers workers;  // last: its threads end before the batches go

    Batch& freeBatch() {
        if (free.empty()) {
            batches.push_back(std::make_unique<Batch>());
            Batch& b = *batches.back();
            b.shared = &shared;
            b.texts.resize(request.columns.size());
            b.nulls.assign(request.columns.size(), 0);
            free.push_back(&b);
        }
        Batch* b = free.back();
        free.pop_back();
        return *b;
    }

    // The text of the next batch: up to its last row end, or to the end of
    // the input. False when there is no text left. A batch never ends inside
    // a row: a row that has not ended when the reads have nothing more for
    // now is read on into the same batch, which grows only when it is full,
    // up to the largest batch; a row that fills that is the parser's to
    // refuse as too long.
    bool readBatch(Batch& b) {
        b.begin = 0;
        b.size = carry.size();
        // Until the input has started, the first batch has room for a byte
        // order mark, whatever the batch size.
        const std::size_t least = started ? textSize : std::max(textSize, byteOrderMark.size());
        if (b.text.size() < std::max(least, b.size)) b.text.resize(std::max(least, 2 * b.size));
        if (!carry.empty()) std::memcpy(b.text.data(), carry.data(), carry.size());
        carry.clear();
        // The rows' text from b.begin that is known to hold no row end, and
        // of CSV its quotes.
        std::size_t searched = 0;
        std::size_t quotes = 0;
        for (;;) {
            if (!ended && b.size < b.text.size()) {
                const std::size_t asked = b.text.size() - b.size;
                const std::size_t n = read(b.text.data() + b.size, asked);
                if (n == 0) ended = true;
                b.size += n;
                if (!started && (b.size >= byteOrderMark.size() || ended)) {
                    started = true;
                    if (std::string_view(b.text.data(), b.size).starts_with(byteOrderMark)) {
                        b.begin = byteOrderMark.size();
                    }
                }
                // A short read: the input has no more for now (a pipe), and
                // the rows that came are taken before the next read waits
                // for more; the start of the input is known first.
                if (!ended && !started) continue;
            }
            if (ended) return b.size > b.begin;
            const std::string_view text(b.text.data() + b.begin + searched, b.size - b.begin - searched);
            std::size_t end = 0;
            if (shared.csv) {
                end = lastCsvRecordEnd(text, quotes);
            } else {
                const std::size_t lf = text.rfind('\n');
                end = lf == std::string_view::npos ? 0 : lf + 1;
            }
            if (end == 0) {
                // A row that goes on: more of it is read into this batch.
                if (shared.csv) quotes += countQuotes(text);
                searched += text.size();
                if (b.size < b.text.size()) continue;
                if (b.text.size() < largestBatch) {
                    b.text.resize(std::min(2 * b.text.size(), largestBatch));  // a row longer than the batch
                    continue;
                }
                // A row too long, all of it that fits: the parser says so.
            }
            end += searched;
            carry.assign(b.text.data() + b.begin + end, b.text.data() + b.size);
            b.size = b.begin + end;
            return true;
        }
    }

    [[noreturn]] void failValueNamed(const RecordsTextError& malformed) const {
        failValue(request.name + ": " + malformed.what());
    }

    void readHeader() {
        Batch& b = freeBatch();
        if (!readBatch(b)) failValue(request.name + " is empty: no header row");
        CsvRecords rows(std::string_view(b.text.data() + b.begin, b.size - b.begin), 1);
        std::vector<std::string_view> header;
        try {
            rows.next(header);
        } catch (const RecordsTextError& malformed) {
            failValueNamed(malformed);
        }
        line = rows.line();
        const auto place = [&](std::string_view column) {
            const auto found = std::find(header.begin(), header.end(), column);
            if (found != header.end() && std::find(found + 1, header.end(), column) != header.end()) {
                fail("", "the header names the column " + quotedWhole(column) + " twice");
            }
            return found;
        };
        for (const Column& column : request.columns) {
            const auto found = place(column.name);
            if (found == header.end()) {
                failValue(request.name + ": column " + quotedWhole(column.name) + " is not in the header");
            }
            shared.places.push_back(static_cast<std::size_t>(found - header.begin()));
        }
        const auto recordColumn = place("record");
        if (request.templateDescriptor >= 0) {
            for (const std::string_view name : header) {
                if (misspellsRecord(name, request.columns)) failValue(request.name + ": " + misspelledRecord(name));
            }
            if (recordColumn == header.end() && !request.rowsInRecordOrder) {
                failValue(request.name + ": the header has " + std::string(noRecordColumn));
            }
        }
        shared.hasRecord = recordColumn != header.end();
        shared.hasRecordKnown = true;
        shared.recordPlace = static_cast<std::size_t>(recordColumn - header.begin());
        shared.width = header.size();
        shared.consecutive = !shared.places.empty();
        for (std::size_t i = 1; i < shared.places.size(); ++i) {
            shared.consecutive = shared.consecutive && shared.places[i] == shared.places[0] + i;
        }
        if (request.templateDescriptor >= 0) {
            auto formatter = std::make_unique<RowFormatter>(request.columns, request.style, RecordFormat::csv);
            if (std::string_view(b.text.data() + b.begin, rows.position()) == formatter->header()) {
                for (const Column& column : request.columns) shared.offsets.push_back(column.offset);
                shared.asDumped = std::move(formatter);
            }
        }
        // The rows after it are the first batch.
        b.begin += rows.position();
        lineBase = rows.nextLine();
        startBatch(b);
    }

    // Whether a batch's rows are numbered by their place among the rows, so
    // that it must know how many come before it: one batch at a time.
    bool oneAtATime() const { return !shared.hasRecordKnown || (request.templateDescriptor >= 0 && !shared.hasRecord); }

    void startBatch(Batch& b) {
        b.firstRow = rowsGiven;
        pending.push_back(&b);
        workers.start(b);
    }

    std::size_t inFlightMemory() const {
        std::size_t total = 0;
        for (const Batch* b : pending) total += b->footprint;
        return total;
    }

    // Batches started until the jobs have enough to do.
    void topUp() {
        const std::size_t most = request.jobs <= 1 || oneAtATime() ? 1 : 2 * std::size_t{request.jobs} + 2;
        while (!ended && stopSignal == 0 && pending.size() < most &&
               (pending.empty() || inFlightMemory() < memoryBudget)) {
            Batch& b = freeBatch();
            if (!readBatch(b)) {
                free.push_back(&b);
                return;
            }
            b.footprint = std::max(b.footprint, b.text.capacity());
            startBatch(b);
        }
    }

    // The next batch handed out; false when none is left.
    bool advance() {
        if (batch != nullptr) {
            lineBase += batch->lines;
            batch->footprint = batch->text.capacity() + batch->records.capacity();
            free.push_back(batch);
            batch = nullptr;
        }
        recordItem = 0;
        recordOffset = 0;
        topUp();
        if (pending.empty()) return false;
        batch = pending.front();
        pending.pop_front();
        workers.wait(*batch);
        if (batch->decided && !shared.hasRecordKnown) {
            shared.hasRecordKnown = true;
            shared.hasRecord = batch->decidedHasRecord;
        }
        // Its rows (blank lines of one column among them) number those after it.
        for (const Item& item : batch->items) {
            rowsGiven += !item.blank || shared.width == 1 ? 1 : 0;
        }
        position = 0;
        // The next batches go to the jobs while this one is handed out; one
        // job converts each batch as its turn comes.
        if (request.jobs > 1) topUp();
        return true;
    }

    void failNow(const RowFailure& f, std::size_t at) const {
        if (f.whole) failValue(f.reason);
        failAt(at, f.column, f.reason);
    }

    [[noreturn]] void failAt(std::size_t at, std::string_view column, const std::string& why) const {
        failValue(request.name + ": line " + std::to_string(at) +
                  (column.empty() ? std::string() : ", column " + quotedWhole(column)) + ": " + why);
    }

    [[noreturn]] void fail(std::string_view column, const std::string& why) const { failAt(line, column, why); }

    bool next() {
        for (;;) {
            if (releasing && !held.empty()) {
                current = std::move(held.front());
                held.pop_front();
                releasing = !held.empty();
                line = current.line;
                number = current.number;
                record = current.record.data();
                failure = current.failure >= 0 ? &current.failures[0] : nullptr;
                give();
                return true;
            }
            releasing = false;
            if (batch == nullptr || position == batch->items.size()) {
                if (!advance()) return false;  // blank lines at the end are no rows
                continue;
            }
            const Item& item = batch->items[position];
            const RowFailure* f =
                item.failure >= 0 ? &batch->failures[static_cast<std::size_t>(item.failure)] : nullptr;
            const std::size_t at = lineBase + item.line;
            if (f != nullptr && f->stage == RowFailure::Stage::syntax) failNow(*f, lineBase + f->line);
            if (item.blank) {
                ++position;
                if (shared.width != 1) {
                    if (!blankPending) blankLine = at;
                    blankPending = true;
                    continue;
                }
                Held kept{at, item.number, {}, -1, {}};
                if (f != nullptr) {
                    kept.failure = 0;
                    kept.failures.push_back(*f);
                    kept.failures[0].line = at;
                } else {
                    const std::size_t index = heldRecord(position - 1);
                    kept.record.assign(
                        batch->records.begin() + static_cast<std::ptrdiff_t>(index),
                        batch->records.begin() + static_cast<std::ptrdiff_t>(index + request.recordSize));
                }
                held.push_back(std::move(kept));
                continue;
            }
            // A row: the blank lines before it were rows too, or have no place.
            if (blankPending) failAt(blankLine, "", "a blank line among the rows");
            if (!held.empty()) {
                releasing = true;
                continue;
            }
            ++position;
            line = at;
            number = item.number;
            failure = f;
            if (f != nullptr && f->stage == RowFailure::Stage::shape) failNow(*f, at);
            record = f == nullptr || f->stage == RowFailure::Stage::cells ? recordOf(position - 1) : nullptr;
            give();
            return true;
        }
    }

    std::size_t nextRun(std::int64_t from, const unsigned char*& records, std::int64_t& first) {
        if (releasing || !held.empty() || blankPending) return 0;
        if (batch == nullptr || position == batch->items.size()) {
            if (!advance()) return 0;
        }
        if (!batch->clean || position == batch->items.size()) return 0;
        const bool withTemplate = request.templateDescriptor >= 0;
        if (withTemplate && (!batch->consecutive || batch->items[position].number < from)) return 0;
        const std::size_t count = batch->items.size() - position;
        first = withTemplate ? batch->items[position].number : rowCount;
        records = batch->records.data() + position * request.recordSize;
        // The last of them is the row handed out last.
        position = batch->items.size();
        line = lineBase + batch->items.back().line;
        rowCount += static_cast<std::int64_t>(count);
        number = first + static_cast<std::int64_t>(count) - 1;
        record = records + (count - 1) * request.recordSize;
        failure = nullptr;
        return count;
    }

    // Where the record of a batch's item is among its records.
    std::size_t heldRecord(std::size_t item) const {
        std::size_t index = 0;
        for (std::size_t k = 0; k < item; ++k) index += hasRecordBytes(batch->items[k]) ? request.recordSize : 0;
        return index;
    }

    bool hasRecordBytes(const Item& item) const {
        if (item.blank && shared.width != 1) return false;
        if (item.failure < 0) return true;
        const RowFailure::Stage stage = batch->failures[static_cast<std::size_t>(item.failure)].stage;
        return stage == RowFailure::Stage::cells;
    }

    const unsigned char* recordOf(std::size_t item) {
        // Records are in item order; the items before this one are counted
        // once, as they are handed out.
        if (item < recordItem) {
            recordItem = 0;
            recordOffset = 0;
        }
        for (; recordItem < item; ++recordItem) {
            recordOffset += hasRecordBytes(batch->items[recordItem]) ? request.recordSize : 0;
        }
        return batch->records.data() + recordOffset;
    }
    std::size_t recordItem = 0;
    std::size_t recordOffset = 0;

    void give() {
        // Without a template a row's number is its place among the rows.
        if (request.templateDescriptor < 0) number = rowCount;
        ++rowCount;
    }
};

LoadRows::LoadRows(const LoadRequest& request, ReadSome read)
    : impl_(std::make_unique<Impl>(request, std::move(read))) {
    if (impl_->shared.csv) {
        impl_->readHeader();
    } else {
        impl_->topUp();
    }
}

LoadRows::~LoadRows() = default;

bool LoadRows::next() { return impl_->next(); }
std::size_t LoadRows::nextRun(std::int64_t from, const unsigned char*& records, std::int64_t& first) {
    return impl_->nextRun(from, records, first);
}
std::int64_t LoadRows::number() const { return impl_->number; }
const unsigned char* LoadRows::record() const { return impl_->record; }

void LoadRows::checkRecord() const {
    const RowFailure* f = impl_->failure;
    if (f != nullptr && f->stage == RowFailure::Stage::record) impl_->failNow(*f, impl_->line);
}

void LoadRows::checkCells() const {
    const RowFailure* f = impl_->failure;
    if (f != nullptr && f->stage == RowFailure::Stage::cells) impl_->failNow(*f, impl_->line);
}

void LoadRows::fail(std::string_view column, const std::string& why) const { impl_->fail(column, why); }

}  // namespace real48tool

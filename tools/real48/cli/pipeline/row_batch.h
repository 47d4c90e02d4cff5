// A batch of a load's rows, converted on one of the jobs: its text parsed
// where it lies, each row's record made from the template's (or zeros) and
// its cells, and the failure that stops it, with the stage at which one
// thread reading the rows in order would have met it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pipeline/jobs.h"
#include "cli/pipeline/load_request.h"
#include "cli/pipeline/template_records.h"
#include "cli/system/io.h"
#include "records/cell_reader.h"
#include "records/json_paths.h"
#include "records/jsonl.h"
#include "records/records_in_place.h"
#include "records/row_writer.h"

namespace real48tool {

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

// A row's failure as a load reports it: the rows' input, the line, the
// column (none when empty), why.
[[noreturn]] void failRow(const std::string& input, std::size_t line, std::string_view column, const std::string& why);

// Against a template a row names the record it edits in its record cell;
// a name that is "record" but for case or blanks ("Record", " record"), and
// is no column's, is a misspelling of it, not a column to ignore.
bool misspellsRecord(std::string_view name, const std::vector<Column>& columns);

std::string misspelledRecord(std::string_view name);

// Why rows without a record column are refused against a template.
inline constexpr std::string_view noRecordColumn =
    "no record column, which names the record each row edits: add it, or give --rows-in-record-order where the "
    "rows are the template's records 0, 1, 2, ... in order";

// One row of a batch, or a blank line.
struct BatchRow {
    std::size_t line;  // in its batch, from 0
    std::int64_t number;
    bool blank;
    int failure;  // its index in the batch's failures, -1 for none
};

// What every batch shares: the columns, where they stand among a CSV row's
// cells, the template.
struct RowsContext {
    explicit RowsContext(const LoadRequest& given)
        : request(given),
          csv(given.format == RecordFormat::csv),
          reader(given.columns, given.style),
          paths(given.columns),
          templateInput(given.templateDescriptor, given.templateName),
          templatePlace{given.templateSkip, given.recordSize, given.templateRecords} {
        for (const Column& column : given.columns) textColumns.push_back(isTextColumn(column) ? 1 : 0);
    }

    const LoadRequest& request;
    bool csv;
    CellReader reader;
    JsonPaths paths;                  // where the columns stand in a JSON row
    std::vector<std::size_t> places;  // of each column among the cells
    bool consecutive = false;         // the columns' cells stand one after the other, in order
    // Of each column, whether its cells are text (in JSON a string).
    std::vector<unsigned char> textColumns;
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
    Input templateInput;
    TemplatePlace templatePlace;
};

struct RowBatch : Task {
    const RowsContext* context = nullptr;
    std::vector<char> text;
    std::size_t begin = 0;  // the first byte of a row (after the header)
    std::size_t size = 0;
    std::int64_t firstRow = 0;  // the number of the first row, when the rows have no record column
    // What it gives back.
    std::vector<BatchRow> items;
    std::vector<unsigned char> records;
    std::vector<RowFailure> failures;
    std::size_t lines = 0;     // line ends in the text
    bool clean = false;        // no row failed or is blank: each item has its record, in order
    bool consecutive = false;  // the items' record numbers follow one another
    bool decidedHasRecord = false;
    bool decided = false;
    // Its memory when it was last handed back, for the thread that reads.
    std::size_t footprint = 0;
    // The template's records that its rows edit.
    TemplateWindow window;
    // Scratch reused from row to row.
    std::vector<std::string_view> cells;
    std::vector<std::string_view> texts;
    const std::string_view* rowTexts = nullptr;  // the columns' cells of the row: texts, or a run of cells
    std::vector<unsigned char> nulls;
    std::vector<JsonMember> members;
    std::string scratch;
    // The member names of the rows so far, and where each column's member
    // and the record's stand among them (members.size() for none).
    JsonNames names;
    std::vector<std::size_t> memberPlaces;
    std::size_t recordMember = 0;
    // A nested layout's rows: the steps of the nested members, the cells
    // found in them, the columns given so far.
    std::vector<JsonEvent> events;
    std::vector<JsonPaths::Cell> nestedCells;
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
    // Adds a failure to the row last added; false, so that a caller can stop.
    bool failLast(RowFailure::Stage stage, std::size_t line, std::string_view column, std::string reason,
                  bool whole = false) {
        failures.push_back({stage, line, std::string(column), std::move(reason), whole});
        items.back().failure = static_cast<int>(failures.size() - 1);
        return false;
    }
    bool convert(std::size_t line, std::size_t rowIndex);
    // Takes the next row when it is, byte for byte, the row that dump writes
    // for the template record it names (on one line): that record,
    // unchanged. False, the rows as they were, for any other row.
    bool takeAsDumped(CsvRecords& rows);
    const unsigned char* original(std::int64_t number, std::size_t line);
    void placeMembers();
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

}  // namespace real48tool

/*
 * Turns a file of fixed-size binary records into CSV or JSON Lines rows. dump reads its input in
 * chunks of 256 KiB, passes over the skipped bytes, cuts the rest into records and gives RowWriter
 * one pointer per column for each of them. A record that lies within one read is decoded in place,
 * one that straddles reads from buffers filled column by column. A cell that cannot be decoded is
 * reported and the run goes on; only the final status tells of it.
 */
#include "cli/dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "cli/progress.h"
#include "cli/record_input.h"
#include "cli/stop_signals.h"
#include "failures/text.h"
#include "records/columns.h"
#include "records/csv.h"
#include "records/jsonl.h"

namespace real48tool {

namespace {

// The record number comes first, as in the rows of RowWriter, so columns A and B give the header
// record,A,B.
void writeHeader(const std::vector<Column>& columns, Output& out) {
    std::string header = "record";
    for (const Column& column : columns) {
        header += ',';
        appendCsvCell(column.name, header);
    }
    header += '\n';
    out.put(header);
}

// One record's row: its cells laid out as CSV or as one JSON object.
class RowWriter {
   public:
    // The keys are escaped once here, not for every row. Each begins with a comma because the
    // record number is already in the object before the first column. The options are held by
    // reference and the file name as a view, so both must outlive the writer.
    RowWriter(const RecordOptions& options, std::string_view file) : options_(options), file_(file) {
        for (const Column& column : options.columns) {
            std::string key = ",";
            appendJsonString(column.name, key);
            key += ':';
            keys_.push_back(std::move(key));
        }
    }

    // cells[i] points at the bytes of column i.
    void write(std::int64_t record, const unsigned char* const* cells, Output& out) {
        row_.clear();
        const bool json = options_.format == RecordFormat::jsonl;
        if (json) row_ += "{\"record\":";
        // The longest 64-bit integer takes 20 characters with its sign, so to_chars has room for
        // any record number and its result needs no check.
        char number[24];
        row_.append(number, std::to_chars(number, number + sizeof number, record).ptr);
        for (std::size_t i = 0; i < options_.columns.size(); ++i) {
            const Column& column = options_.columns[i];
            if (json) {
                row_ += keys_[i];
            } else {
                row_ += ',';
            }
            // Straight into the row; a text is taken back out to be quoted or escaped.
            const std::size_t start = row_.size();
            const CellText text = appendCell(column, cells[i], options_.style, row_);
            // Whatever a failing cell has already appended is cut off again, so the row keeps its
            // number of cells: an empty one in CSV, null in JSON. load reads that null as a
            // request to keep the template's bytes.
            if (!text.error.empty()) {
                failed_ = true;
                report(record, column, text.error);
                row_.resize(start);
                if (json) row_ += "null";
            } else if (text.quoted) {
                // The text moves to cell_ first, since the quoted form is appended to the same
                // row_ that holds it.
                cell_.assign(row_, start);
                row_.resize(start);
                if (json) {
                    appendJsonString(cell_, row_);
                } else {
                    appendCsvCell(cell_, row_);
                }
            }
        }
        row_ += json ? "}\n" : "\n";
        out.put(row_);
    }

    bool failed() const { return failed_; }
    void beforeReport(Progress* progress) { progress_ = progress; }

   private:
    void report(std::int64_t record, const Column& column, const std::string& why) {
        // The progress display is taken off the terminal first, or the message would run into it.
        if (progress_ != nullptr) progress_->erase();
        const std::string line = "real48 dump: " + std::string(file_) + ": record " + std::to_string(record) +
                                 ", column " + quotedWhole(column.name) + ": " + why + "\n";
        std::fputs(line.c_str(), stderr);
    }

    const RecordOptions& options_;
    std::string_view file_;
    std::vector<std::string> keys_;
    std::string row_;
    std::string cell_;
    bool failed_ = false;
    Progress* progress_ = nullptr;
};

}  // namespace

Status dump(const Command& command, const Arguments& words, Output& out) {
    RecordOptions options;
    // -1 stands for no limit; 0 is a real count that gives no rows.
    std::int64_t count = -1;
    bool quiet = false;
    static const std::vector<option> longOptions = withRecordOptions({
        {"count", required_argument, nullptr, countOption},
        {"exact", no_argument, nullptr, exactOption},
        {"quiet", no_argument, nullptr, quietOption},
    });
    Arguments operands;
    // The leading + ends the options at the first operand, and the colon makes a missing argument
    // come back as a code of its own instead of a message from getopt.
    parseOptions(
        words, longOptions.data(), "+:h",
        [&](int option, std::string_view value) {
            if (recordOption(option, value, options)) return;
            switch (option) {
                case countOption: count = integerArgument("--count", value, 0, INT64_MAX / 2); break;
                case exactOption: options.style.exact = true; break;
                case quietOption: quiet = true; break;
            }
        },
        operands);
    if (helpOrCheck(command, operands, options, out)) return success;
    const std::int64_t recordSize = options.recordSize;
    const std::int64_t skip = options.skip;

    const std::string_view file = operands[0];
    const OpenedInput input = openInput(file);
    const std::string& name = input.name;
    const int opened = input.descriptor;
    const Descriptor descriptor(opened);
    Input reader(opened, name);

    // A regular file's size decides a partial last record before any row.
    struct stat status {};
    std::int64_t regularSize = -1;
    const bool regular = fstat(opened, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        // The input may have been opened and partly read before, so only the bytes from the
        // present position on count. A failed seek counts as position 0.
        const off_t here = lseek(opened, 0, SEEK_CUR);
        regularSize = static_cast<std::int64_t>(status.st_size) - (here > 0 ? here : 0);
        // Called for its check alone; the number of records it returns is not used here.
        wholeRecords(name, regularSize, options);
    }
    // Skipped bytes are passed by a seek where the input allows one (a file
    // or a disk), read through where not (a pipe, a terminal, a device
    // whose seek means nothing).
    const bool seekable = regular || S_ISBLK(status.st_mode);
    // What is left to pass by reading: nothing after a successful seek, otherwise the whole skip.
    std::int64_t toSkip = seekable && seekForward(opened, skip) ? 0 : skip;

    const StopOnSignal stopOnSignal;
    const bool progressShown = !quiet && regularSize >= progressThreshold && isatty(2) && !isatty(1);
    // With 1000 bytes, a skip of 100 and records of 90 the display runs to 10, or to 4 under
    // --count 4. For other inputs regularSize is -1 and the display stays off.
    const std::int64_t inFile = (regularSize - skip) / recordSize;
    Progress progress("dump", "records", progressShown, count >= 0 && count < inFile ? count : inFile);
    RowWriter rows(options, name);
    rows.beforeReport(&progress);

    const std::size_t columnCount = options.columns.size();
    // A record that straddles two reads is gathered column by column.
    std::vector<std::vector<unsigned char>> gathered(columnCount);
    // Sized once and filled anew for every straddling record, so the pointers taken from these
    // buffers stay good.
    for (std::size_t i = 0; i < columnCount; ++i) gathered[i].resize(options.columns[i].size());
    std::vector<const unsigned char*> cells(columnCount);

    std::vector<char> chunk(std::size_t{1} << 18);
    std::int64_t records = 0;
    std::int64_t position = 0;  // within the current record
    bool headerWritten = false;
    while ((count < 0 || records < count) && !StopOnSignal::stopped()) {
        if (!regular) out.flush();  // about to wait for input: the rows so far go out
        const std::size_t n = reader.read(chunk.data(), chunk.size());
        // A stop may have cut the read short, so its result is not taken for the end of the input.
        if (StopOnSignal::stopped()) break;
        if (!headerWritten) {
            // After the first read, so that an input that cannot be read gives no header.
            headerWritten = true;
            if (options.format == RecordFormat::csv) writeHeader(options.columns, out);
        }
        if (n == 0) break;
        const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
        const unsigned char* end = data + n;
        // The skip may span several reads: of 300000 bytes, a full first chunk takes 262144 and
        // the next one the other 37856.
        if (toSkip > 0) {
            const std::int64_t skipped = std::min<std::int64_t>(toSkip, end - data);
            data += skipped;
            toSkip -= skipped;
        }
        while (data < end && (count < 0 || records < count) && !StopOnSignal::stopped()) {
            // position must be 0 here: in the middle of a record, data points at the rest of it
            // and the column offsets would not fit.
            if (position == 0 && end - data >= recordSize) {
                // The whole record is in this read: its cells are read where they are.
                for (std::size_t i = 0; i < columnCount; ++i) cells[i] = data + options.columns[i].offset;
                rows.write(records, cells.data(), out);
                ++records;
                data += recordSize;
                continue;
            }
            const std::int64_t take = std::min<std::int64_t>(end - data, recordSize - position);
            // The bytes [position, position + take) of the record: copy what
            // falls inside each column.
            for (std::size_t i = 0; i < columnCount; ++i) {
                const Column& column = options.columns[i];
                // The overlap of the column with the bytes at hand, in record offsets. Take a
                // column of 8 bytes at offset 36 and a read that ends after 40 bytes of the
                // record: the first pass copies 36 to 40 to the start of the buffer, the next one
                // 40 to 44 behind it.
                const std::int64_t from = std::max(column.offset, position);
                const std::int64_t to =
                    std::min(column.offset + static_cast<std::int64_t>(column.size()), position + take);
                if (from < to) {
                    std::memcpy(gathered[i].data() + (from - column.offset), data + (from - position),
                                static_cast<std::size_t>(to - from));
                }
            }
            data += take;
            position += take;
            // The chunk is used up inside the record; position carries over to the next read,
            // which goes on from there.
            if (position < recordSize) break;
            position = 0;
            for (std::size_t i = 0; i < columnCount; ++i) cells[i] = gathered[i].data();
            rows.write(records, cells.data(), out);
            ++records;
        }
        progress.update(records);
    }
    if (!headerWritten && options.format == RecordFormat::csv) writeHeader(options.columns, out);  // --count 0
    progress.erase();
    if (StopOnSignal::stopped()) {
        out.flush();  // every row buffered is whole
        StopOnSignal::end();
    }
    if (toSkip > 0) failShorterThanSkip(name, skip - toSkip, skip);
    // position is back at 0 after every finished record, so anything else means that the input
    // ended inside one. With a skip of 16 and three whole records of 100 bytes, the partial one
    // began at byte 316.
    if (position != 0) failPartialRecord(name, position, skip + records * recordSize, options);
    return rows.failed() ? valueFailure : success;
}

}  // namespace real48tool

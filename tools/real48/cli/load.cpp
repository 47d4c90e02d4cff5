/*
 * Builds a file of fixed-size records from CSV or JSON Lines rows, over a template's records or
 * over zeros. RowReader delivers a row's cells as text in the order of the columns, load lets
 * readCell encode them into the record, and the result goes to the output. TemplateInput supplies
 * the template in step with the rows, with single records fetched by offset when a row goes back.
 * LoadTarget stands between the output and the named file, and commit comes only after the last
 * check and the last flush.
 */
#include "cli/load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "cli/progress.h"
#include "cli/record_input.h"
#include "cli/replaced_file.h"
#include "cli/stop_signals.h"
#include "failures/text.h"
#include "numbers/decimal_text.h"
#include "records/columns.h"
#include "records/csv.h"
#include "records/jsonl.h"

namespace real48tool {

namespace {

// The rows of a load, from CSV with a header or from JSON Lines, each as
// the text of every column in the columns' order, with the row's record
// number when the input has that column.
class RowReader {
   public:
    RowReader(const ReadSome& rows, const RecordOptions& options, const std::string& name)
        : options_(options), name_(name), csv_(rows), json_(rows) {
        // For CSV the header is read right here, so that its faults end the load before any row;
        // JSON Lines has none and nothing is read until next. Options and name are kept as
        // references and must outlive the reader.
        nulls_.assign(options.columns.size(), 0);
        if (options.format != RecordFormat::csv) return;
        std::vector<std::string> header;
        if (!named([&] { return csv_.next(header); })) failValue(name + " is empty: no header row");
        // Set before place is used, so that fail names the header's line.
        line_ = csv_.line();
        const auto place = [&](const std::string& column) {
            // Finds a column in the header and refuses one that is there twice, since either cell
            // could be meant. Header columns that nobody asks for are neither checked nor used.
            const auto found = std::find(header.begin(), header.end(), column);
            if (found != header.end() && std::find(found + 1, header.end(), column) != header.end()) {
                fail("", "the header names the column " + quotedWhole(column) + " twice");
            }
            return found;
        };
        // For each wanted column, its place in the header. A header b,x,a with the columns a and b
        // gives places 2 and 0, and x is ignored.
        places_.assign(options.columns.size(), 0);
        for (std::size_t i = 0; i < options.columns.size(); ++i) {
            const auto found = place(options.columns[i].name);
            if (found == header.end()) {
                failValue(name + ": column " + quotedWhole(options.columns[i].name) + " is not in the header");
            }
            places_[i] = static_cast<std::size_t>(found - header.begin());
        }
        // The record column is optional. When it is absent recordPlace_ is one past the last cell,
        // and hasRecord_ keeps it from being used.
        const auto record = place("record");
        hasRecord_ = record != header.end();
        recordPlace_ = static_cast<std::size_t>(record - header.begin());
        width_ = header.size();
    }

    // The next row's cells into texts, each a view of the reader's own
    // text that holds until the next call; false at the end.
    bool next(std::vector<std::string_view>& texts) {
        texts.resize(options_.columns.size());
        if (options_.format == RecordFormat::csv) {
            if (!nextCsv()) return false;
            // Rows of another width are refused before the places are used as indexes, since a
            // shorter row could end before one of them.
            if (cells_.size() != width_) {
                fail("", std::to_string(cells_.size()) + " cells where the header has " + std::to_string(width_));
            }
            // The views point into cells_, which the next call fills anew.
            for (std::size_t i = 0; i < places_.size(); ++i) texts[i] = cells_[places_[i]];
            if (hasRecord_) record_ = cells_[recordPlace_];
            return true;
        }
        if (!named([&] { return json_.next(fields_); })) return false;
        line_ = json_.line();
        ++rows_;
        // nulls_ is written for every column below, so only this flag needs a reset. CSV rows
        // leave it false, and null then answers false for them.
        anyNull_ = false;
        for (std::size_t i = 0; i < options_.columns.size(); ++i) {
            const Column& column = options_.columns[i];
            // Fields are found by name, so their order in the object does not matter and fields
            // that match no column are passed over.
            const auto found = find(column.name);
            if (found == fields_.end()) fail(column.name, "missing");
            const JsonValue::Kind kind = found->second.kind;
            nulls_[i] = kind == JsonValue::Kind::null ? 1 : 0;
            anyNull_ = anyNull_ || nulls_[i] != 0;
            // These two checks stop JSON values whose kind contradicts the column. A string passes
            // for any column here and is judged later by readCell.
            if (kind == JsonValue::Kind::boolean && column.type != ColumnType::boolean) {
                fail(column.name, "true or false, for a column of " + typeName(column));
            }
            if (kind == JsonValue::Kind::number && isTextColumn(column)) {
                fail(column.name, "a number, for a column of " + typeName(column) + " (its text is a JSON string)");
            }
            texts[i] = found->second.text;
        }
        const auto record = find("record");
        // The first row decides whether the rows carry record numbers and the others must agree,
        // so that numbering by cell and by order cannot mix within one input.
        if (rows_ == 1) hasRecord_ = record != fields_.end();
        if (hasRecord_ != (record != fields_.end())) {
            fail("record", hasRecord_ ? "missing, where the first row has one" : "given, where the first row has none");
        }
        if (hasRecord_) {
            // Only the kind is checked here; load parses the text, and accepts a number given as a
            // JSON string too.
            if (record->second.kind != JsonValue::Kind::number && record->second.kind != JsonValue::Kind::string) {
                fail("record", "not a record number");
            }
            record_ = record->second.text;
        }
        return true;
    }

    // The record cell of the row last read, when the input has that column.
    const std::string_view* record() const { return hasRecord_ ? &record_ : nullptr; }
    // Whether column i of the row last read is a JSON null.
    bool null(std::size_t i) const { return anyNull_ && nulls_[i] != 0; }

    [[noreturn]] void fail(std::string_view column, const std::string& why) const {
        failValue(name_ + ": line " + std::to_string(line_) +
                  (column.empty() ? std::string() : ", column " + quotedWhole(column)) + ": " + why);
    }

   private:
    // A reader's step, its malformed text reported with the input's name.
    template <typename Step>
    bool named(Step step) {
        try {
            return step();
        } catch (const RecordsTextError& malformed) {
            failValue(name_ + ": " + malformed.what());
        }
    }

    using Fields = std::vector<std::pair<std::string, JsonValue>>;
    Fields::iterator find(std::string_view name) {
        return std::find_if(fields_.begin(), fields_.end(), [&](const auto& field) { return field.first == name; });
    }

    // The next CSV record into cells_. Blank lines at the end of the input
    // are no rows; one among the rows is a row of one empty cell, which
    // only a header of one column can take.
    bool nextCsv() {
        if (blanks_ > 0) {
            --blanks_;
            cells_.assign(1, std::string());
            line_ = blankLine_++;
            return true;
        }
        if (heldLine_ != 0) {
            // A swap avoids copying the cells; what lands in held_ is overwritten when a row is
            // next held back. heldLine_ 0 means that no row is held.
            std::swap(cells_, held_);
            line_ = heldLine_;
            heldLine_ = 0;
            return true;
        }
        if (!named([&] { return csv_.next(cells_); })) return false;
        line_ = csv_.line();
        if (!csv_.blank()) return true;
        const std::size_t first = line_;
        std::size_t count = 1;
        // Whether a blank line is a row depends on what follows, so the reader runs ahead to the
        // first line that is not blank, or to the end.
        while (named([&] { return csv_.next(held_); })) {
            if (!csv_.blank()) {
                heldLine_ = csv_.line();
                break;
            }
            ++count;
        }
        // Nothing but blank lines up to the end: no more rows.
        if (heldLine_ == 0) return false;
        // line_ goes back to the first blank line, so that the failure below names it and not a
        // later one.
        line_ = first;
        if (width_ != 1) fail("", "a blank line among the rows");
        // One of the blank lines is returned by this call, so one fewer is owed.
        blanks_ = count - 1;
        blankLine_ = first + 1;
        return true;
    }

    const RecordOptions& options_;
    const std::string& name_;
    CsvReader csv_;
    JsonLinesReader json_;
    std::vector<std::size_t> places_;
    std::size_t width_ = 0;
    bool hasRecord_ = false;
    std::size_t recordPlace_ = 0;
    std::string_view record_;
    std::vector<std::string> cells_;
    std::vector<std::string> held_;
    std::size_t heldLine_ = 0;
    std::size_t blanks_ = 0;
    std::size_t blankLine_ = 0;
    std::vector<unsigned char> nulls_;  // for each column, 1 where it is null
    bool anyNull_ = false;
    std::vector<std::pair<std::string, JsonValue>> fields_;
    std::size_t line_ = 0;
    std::size_t rows_ = 0;
};

// A template read record by record through a buffer of its own, in few
// system calls however small the records; a record out of order is read
// at its place.
class TemplateInput {
   public:
    explicit TemplateInput(Input& input) : input_(input), buffer_(std::size_t{1} << 16) {}

    // Exactly size bytes unless the input ends first; returns how many came.
    std::size_t read(unsigned char* data, std::size_t size) {
        // With records of 100 bytes the 64 KiB buffer holds 655 whole ones and 36 bytes of the
        // next; that one takes the 36, refills the buffer and takes the other 64.
        std::size_t done = 0;
        while (done < size) {
            if (position_ == end_) {
                // Only with the buffer empty may a read bypass it, or the bytes still in it would
                // come out of order.
                if (size - done >= buffer_.size()) {  // a large record: straight into it
                    const std::size_t n = input_.read(reinterpret_cast<char*>(data) + done, size - done);
                    if (n == 0) break;
                    done += n;
                    continue;
                }
                end_ = input_.read(buffer_.data(), buffer_.size());
                position_ = 0;
                // Both positions are now 0, which counts as an empty buffer, so a later call asks
                // the input again.
                if (end_ == 0) break;
            }
            const std::size_t n = std::min(size - done, end_ - position_);
            std::memcpy(data + done, buffer_.data() + position_, n);
            position_ += n;
            done += n;
        }
        return done;
    }

    // size bytes at offset, whatever has been read in order.
    void readAt(unsigned char* data, std::size_t size, std::int64_t offset) {
        // pread leaves the descriptor's position alone, so the reading in order goes on afterwards
        // where it was, with its buffer still valid.
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(input_.descriptor(), data + done, size - done,
                                    static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            // The record lay inside the file when its size was taken, so no bytes here means the
            // file has shrunk since.
            if (n <= 0)
                failValue("cannot read " + input_.name() + ": " + (n < 0 ? reason(errno) : "it is shorter now"));
            done += static_cast<std::size_t>(n);
        }
    }

   private:
    Input& input_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
};

// What becomes of the template's records that no row names.
enum class OtherRecords { refused, kept, dropped };

}  // namespace

// Every row becomes one record: its number is settled first, then its starting bytes, then its
// cells, then its place in the output. Failures along the way leave before commit is reached.
Status load(const Command& command, const Arguments& words, Output& out) {
    RecordOptions options;
    std::string target;
    std::string templateFile;
    // Without either option, every record of the template needs a row; the count after the last
    // row enforces it.
    OtherRecords others = OtherRecords::refused;
    bool splitLinks = false;
    bool quiet = false;
    static const std::vector<option> longOptions = withRecordOptions({
        {"output", required_argument, nullptr, outputOption},
        {"template", required_argument, nullptr, templateOption},
        {"keep-other-records", no_argument, nullptr, keepOption},
        {"drop-other-records", no_argument, nullptr, dropOption},
        {"break-hard-links", no_argument, nullptr, breakLinksOption},
        {"quiet", no_argument, nullptr, quietOption},
    });
    Arguments operands;
    parseOptions(
        words, longOptions.data(), "+:ho:",
        [&](int option, std::string_view value) {
            if (recordOption(option, value, options)) return;
            switch (option) {
                case outputOption:
                    // An empty string marks the option as not yet given, which is why an empty
                    // name is refused below.
                    if (!target.empty()) failUsage("-o given twice");
                    target = value;
                    if (target.empty()) failUsage("-o needs a file name");
                    break;
                case templateOption:
                    if (!templateFile.empty()) failUsage("--template given twice");
                    templateFile = value;
                    if (templateFile.empty()) failUsage("--template needs a file name");
                    break;
                case keepOption:
                case dropOption: {
                    const OtherRecords chosen = option == keepOption ? OtherRecords::kept : OtherRecords::dropped;
                    // The same option twice is harmless; only the two together contradict each
                    // other.
                    if (others != OtherRecords::refused && others != chosen) {
                        failUsage("--keep-other-records and --drop-other-records ask for opposite things");
                    }
                    others = chosen;
                    break;
                }
                case breakLinksOption: splitLinks = true; break;
                case quietOption: quiet = true; break;
            }
        },
        operands);
    if (helpOrCheck(command, operands, options, out)) return success;
    if (target.empty()) failUsage("load needs -o OUT\nusage: " + std::string(usageLine(command)));
    // Checked after parsing, since --template may come after the option that needs it.
    if (others != OtherRecords::refused && templateFile.empty()) {
        failUsage(std::string(others == OtherRecords::kept ? "--keep-other-records" : "--drop-other-records") +
                  " needs --template ORIGINAL, whose records it is about");
    }
    const auto recordSize = static_cast<std::size_t>(options.recordSize);

    const std::string_view file = operands[0];
    // The stop signals are taken before anything is read or made, so that
    // one that comes at any moment from here on stops the load: a read that
    // waits for more rows returns to look at it (Input waits with the
    // signals let in), and the temporary file is never left behind.
    const StopOnSignal stopOnSignal;
    const OpenedInput rowsFile = openInput(file);
    const std::string& name = rowsFile.name;
    const int rowsOpened = rowsFile.descriptor;
    const Descriptor rowsDescriptor(rowsOpened);
    Input rowsInput(rowsOpened, name);
    std::int64_t rowBytes = 0;  // read so far, for the progress display
    const ReadSome rows = [&rowsInput, &rowBytes](char* data, std::size_t size) {
        const std::size_t n = rowsInput.read(data, size);
        // Counts what has been read from the input, which may be ahead of the rows converted so
        // far.
        rowBytes += static_cast<std::int64_t>(n);
        return n;
    };
    struct stat rowsStatus {};
    const bool rowsRegular = fstat(rowsOpened, &rowsStatus) == 0 && S_ISREG(rowsStatus.st_mode);

    // The template: a regular file of whole records after --skip, so that
    // a row may name any of them.
    const std::string templateName = quotedWhole(templateFile);
    // -1 stands for no template. The Descriptor, Input and TemplateInput below are made all the
    // same, but are read only where withTemplate holds.
    int templateOpened = -1;
    std::int64_t templateRecords = 0;
    if (!templateFile.empty()) {
        templateOpened = openNamed(templateFile, templateName);
    }
    const Descriptor templateDescriptor(templateOpened);
    if (templateOpened >= 0) {
        struct stat status {};
        // Both the number of records and the reads by offset need a file with a size.
        if (fstat(templateOpened, &status) != 0 || !S_ISREG(status.st_mode)) {
            failValue("--template " + templateName + " is not a regular file: its records are read by number");
        }
        templateRecords = wholeRecords(templateName, status.st_size, options);
    }
    const bool withTemplate = templateOpened >= 0;
    Input originalInput(templateOpened, templateName);
    TemplateInput original(originalInput);

    // Made before LoadTarget, so that an empty input or a wrong CSV header ends the load before
    // the output is touched.
    RowReader reader(rows, options, name);
    LoadTarget replaced(target, splitLinks);
    // For standard output this one gets no descriptor and written refers to the caller's out
    // instead.
    Output ownOutput(replaced.standardOutput() ? -1 : replaced.descriptor());
    Output& written = replaced.standardOutput() ? out : ownOutput;
    // The display also stays off when the records themselves go to the terminal.
    const bool progressShown = !quiet && rowsRegular && rowsStatus.st_size >= progressThreshold && isatty(2) &&
                               !(replaced.standardOutput() && isatty(1));
    Progress progress("load", "bytes of rows", progressShown, rowsRegular ? rowsStatus.st_size : 0);

    try {
        // The bytes before the first record: the template's, or zeros.
        std::vector<unsigned char> record(std::max<std::size_t>(recordSize, 1));
        std::vector<unsigned char> before(recordSize);
        // Goes in pieces no larger than a record, to reuse its buffer: a skip of 250 with records
        // of 100 gives 100, 100 and 50. With a template this also brings its reading to record 0,
        // where copyUntil expects it.
        for (std::int64_t left = options.skip; left > 0;) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(recordSize)));
            std::fill(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(part), 0);
            if (withTemplate) original.read(record.data(), part);
            written.put(std::string_view(reinterpret_cast<const char*>(record.data()), part));
            left -= static_cast<std::int64_t>(part);
        }
        const auto put = [&](const unsigned char* bytes) {
            written.put(std::string_view(reinterpret_cast<const char*>(bytes), recordSize));
        };
        // The template's records up to (not including) the record number
        // until, in order: copied into OUT, or passed when they are dropped.
        std::int64_t next = 0;  // the records before it are in OUT or passed
        // next is also the record at which the template's reading in order stands, so dropped
        // records must be read too, though they are not written.
        const auto copyUntil = [&](std::int64_t until) {
            for (; next < until; ++next) {
                original.read(before.data(), recordSize);
                if (others != OtherRecords::dropped) put(before.data());
            }
        };
        // Which of the template's records a row has named: one bit each.
        std::vector<bool> named(static_cast<std::size_t>(templateRecords), false);
        std::int64_t rowCount = 0;

        std::vector<std::string_view> texts;
        while (!StopOnSignal::stopped() && reader.next(texts)) {
            // Rows count from 0 in the order they come. Without a template this number stands and
            // a record column is not consulted.
            std::int64_t number = rowCount++;
            if (withTemplate) {
                if (const std::string_view* cell = reader.record()) {
                    try {
                        number = parseInteger(*cell, 0, INT64_MAX);
                    } catch (const Failure& why) {
                        reader.fail("record", std::string("not a record number: ") + why.what());
                    }
                    // This bound and the one for rows without a record column keep the index into
                    // named within its size.
                    if (number >= templateRecords) {
                        reader.fail("record", "record " + std::to_string(number) + " is not in " + templateName +
                                                  ", whose records are 0 to " + std::to_string(templateRecords - 1) +
                                                  " (" + std::to_string(templateRecords) + " of them)");
                    }
                } else if (number >= templateRecords) {
                    reader.fail("", "more rows than the " + std::to_string(templateRecords) + " records of " +
                                        templateName + " (the rows have no record column)");
                }
                const auto bit = static_cast<std::size_t>(number);
                if (named[bit]) reader.fail("record", "record " + std::to_string(number) + " given twice");
                named[bit] = true;
            }
            // The row's record starts as the template's, or as zeros.
            const bool inOrder = number >= next;
            // Take a template of 5 records and rows that name 1, 3 and 0. Row 1 copies record 0
            // first and leaves next at 2; row 3 copies record 2 and leaves it at 4. Record 0 is
            // now behind next, so it is read by offset and written over its copy. Record 4 is
            // copied at the end under --keep-other-records. Unless records are dropped, gaps are
            // copied even where a row is required for each, as that row may still come.
            if (withTemplate) {
                if (inOrder) {
                    copyUntil(number);
                    original.read(before.data(), recordSize);
                    // The named record itself has been read from the template as well, so next
                    // moves past it.
                    next = number + 1;
                } else {
                    // With records left out, a record's number no longer tells its place in the
                    // output, so none can be written again.
                    if (others == OtherRecords::dropped) {
                        reader.fail("record", "record " + std::to_string(number) + " after record " +
                                                  std::to_string(next - 1) +
                                                  ": with --drop-other-records the rows come in record order");
                    }
                    if (!replaced.seekable()) {
                        reader.fail("record", "record " + std::to_string(number) + " after record " +
                                                  std::to_string(next - 1) +
                                                  ": rows out of record order are written only into a regular file");
                    }
                    // With a skip of 16 and records of 100 bytes, record 3 begins at byte 316.
                    original.readAt(before.data(), recordSize,
                                    options.skip + number * static_cast<std::int64_t>(recordSize));
                }
                // The cells are written into record while before keeps the original bytes, so
                // readCell still has the field as it was, through kept. Bytes outside the columns
                // pass through unchanged.
                std::copy(before.begin(), before.end(), record.begin());
            } else {
                std::fill(record.begin(), record.end(), 0);
            }
            for (std::size_t i = 0; i < options.columns.size(); ++i) {
                const Column& column = options.columns[i];
                const auto offset = static_cast<std::size_t>(column.offset);
                const unsigned char* kept = withTemplate ? before.data() + offset : nullptr;
                if (reader.null(i)) {
                    // null stands for a cell that dump could not decode: the
                    // original's bytes, where it has them.
                    if (kept == nullptr || decodes(column, kept, options.style)) {
                        reader.fail(column.name, "null, where the template's field has a value to give");
                    }
                    continue;
                }
                // An empty answer means that the cell was stored.
                const std::string why = readCell(column, texts[i], options.style, record.data() + offset, kept);
                if (!why.empty()) reader.fail(column.name, why);
            }
            // Once in 1024 rows is enough for the display.
            if ((rowCount & 1023) == 0) progress.update(rowBytes);
            if (inOrder) {
                put(record.data());
            } else {
                // A record already copied from the template: written again at its place.
                written.flush();
                // No record has been dropped when this is reached, so the output has the
                // template's layout and the same offset serves for both.
                const off_t at = static_cast<off_t>(options.skip + number * static_cast<std::int64_t>(recordSize));
                for (std::size_t done = 0; done < recordSize;) {
                    const ssize_t n = pwrite(written.descriptor(), record.data() + done, recordSize - done,
                                             at + static_cast<off_t>(done));
                    if (n < 0 && errno == EINTR) continue;
                    // Thrown as the error that the handler below takes, so it is treated like a
                    // failure to write in order.
                    if (n <= 0) throw WriteError(n < 0 ? reason(errno) : "no byte written");
                    done += static_cast<std::size_t>(n);
                }
            }
        }
        progress.erase();
        // A stopped load may have seen only part of the rows, so the counts below would mean
        // nothing; the output is discarded before the signal is acted on.
        if (StopOnSignal::stopped()) {
            replaced.discard();
            StopOnSignal::end();
        }
        if (withTemplate) {
            // The records after the last one copied or named. Dropped ones are simply not written.
            if (others == OtherRecords::kept) copyUntil(templateRecords);
            // No record can be named twice, so the set bits equal the rows read, and a lower count
            // than the template's means that some record has no row.
            const auto given = static_cast<std::int64_t>(std::count(named.begin(), named.end(), true));
            if (others == OtherRecords::refused && given != templateRecords) {
                failValue(name + ": " + std::to_string(given) + (given == 1 ? " row" : " rows") + " for the " +
                          std::to_string(templateRecords) + " records of " + templateName +
                          ": give a row for every record, or --keep-other-records to keep the records no row "
                          "names as they are, or --drop-other-records to leave them out" +
                          replaced.outcome());
            }
        } else if (rowCount == 0) {
            failValue(name + " has no rows: nothing to load" + replaced.outcome());
        }
        // Done inside the try, so that a failure to write the last bytes is handled below and
        // cannot be followed by commit.
        written.flush();
    } catch (const WriteError& failure) {
        // Standard output has no file to be replaced, and a stop takes precedence over the write
        // it cut short; both leave the error to the caller.
        if (StopOnSignal::stopped() || replaced.standardOutput()) throw;
        replaced.failKept(failure.reason());
    }
    replaced.commit();
    return success;
}

}  // namespace real48tool

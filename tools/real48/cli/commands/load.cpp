#include "cli/commands/load.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands/progress.h"
#include "cli/commands/record_options.h"
#include "cli/pipeline/load_rows.h"
#include "cli/pipeline/template_records.h"
#include "cli/system/io.h"
#include "cli/system/record_input.h"
#include "cli/system/replaced_file.h"
#include "cli/system/stop_signals.h"
#include "failures/text.h"
#include "records/columns.h"

namespace real48tool {

namespace {

// The options of load beside those it shares with dump.
const std::vector<option> ownOptions = {
    {"output", required_argument, nullptr, outputOption},
    {"template", required_argument, nullptr, templateOption},
    {"keep-other-records", no_argument, nullptr, keepOption},
    {"drop-other-records", no_argument, nullptr, dropOption},
    {"rows-in-record-order", no_argument, nullptr, rowsInOrderOption},
    {"break-hard-links", no_argument, nullptr, breakLinksOption},
    {"replace-protected", no_argument, nullptr, replaceProtectedOption},
    {"quiet", no_argument, nullptr, quietOption},
};

// What becomes of the template's records that no row names.
enum class OtherRecords { refused, kept, dropped };

}  // namespace

Status load(const Command& command, const Arguments& words, Output& out) {
    RecordOptions options;
    std::string target;
    std::string templateFile;
    OtherRecords others = OtherRecords::refused;
    bool splitLinks = false;
    bool replaceProtected = false;
    bool quiet = false;
    bool rowsInRecordOrder = false;
    Arguments operands;
    const bool helpShown = readRecordCommand(
        command, words, ownOptions,
        [&](int option, std::string_view value) {
            switch (option) {
                case outputOption:
                    if (!target.empty()) failUsage("-o given twice");
                    target = value;
                    if (target.empty()) failUsage("-o needs a file name");
                    return true;
                case templateOption:
                    if (!templateFile.empty()) failUsage("--template given twice");
                    templateFile = value;
                    if (templateFile.empty()) failUsage("--template needs a file name");
                    return true;
                case keepOption:
                case dropOption: {
                    const OtherRecords chosen = option == keepOption ? OtherRecords::kept : OtherRecords::dropped;
                    if (others != OtherRecords::refused && others != chosen) {
                        failUsage("--keep-other-records and --drop-other-records ask for opposite things");
                    }
                    others = chosen;
                    return true;
                }
                case rowsInOrderOption: rowsInRecordOrder = true; return true;
                case breakLinksOption: splitLinks = true; return true;
                case replaceProtectedOption: replaceProtected = true; return true;
                case quietOption: quiet = true; return true;
                default: return false;
            }
        },
        options, operands, out);
    if (helpShown) return success;
    if (target.empty()) failUsageOf(command, "load needs -o OUT");
    if (others != OtherRecords::refused && templateFile.empty()) {
        failUsage(std::string(others == OtherRecords::kept ? "--keep-other-records" : "--drop-other-records") +
                  " needs --template ORIGINAL, whose records it is about");
    }
    if (rowsInRecordOrder && templateFile.empty()) {
        failUsage("--rows-in-record-order needs --template ORIGINAL, whose records the rows are");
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
        rowBytes += static_cast<std::int64_t>(n);
        return n;
    };
    struct stat rowsStatus {};
    const bool rowsRegular = fstat(rowsOpened, &rowsStatus) == 0 && S_ISREG(rowsStatus.st_mode);

    if (templateFile == "-") {
        failValue(
            "--template - is not a regular file: its records are read by number, and standard input "
            "cannot be (a file named - is ./-)");
    }
    // OUT is locked before the template is opened, so that a template that
    // is OUT is read as the lock holds it.
    LoadTarget replaced(target, splitLinks, replaceProtected);

    // The template: a regular file of whole records after --skip, so that
    // a row may name any of them; locked until OUT is replaced.
    const std::string templateName = quotedWhole(templateFile);
    int templateOpened = -1;
    std::int64_t templateRecords = 0;
    if (!templateFile.empty()) {
        templateOpened = openNamed(templateFile, templateName);
    }
    const Descriptor templateDescriptor(templateOpened);
    if (templateOpened >= 0) {
        struct stat status {};
        if (fstat(templateOpened, &status) != 0 || !S_ISREG(status.st_mode)) {
            failValue("--template " + templateName + " is not a regular file: its records are read by number");
        }
        replaced.lockTemplate(templateOpened, templateFile, templateName);
        templateRecords = wholeRecords(templateName, status.st_size, options.framing());
    }
    const bool withTemplate = templateOpened >= 0;
    Input originalInput(templateOpened, templateName);
    TemplateInOrder original(originalInput);

    LoadRows reader({options.columns, options.style, options.format, recordSize, options.jobs, name, templateOpened,
                     templateName, options.skip, templateRecords, rowsInRecordOrder},
                    rows);
    Output ownOutput(replaced.standardOutput() ? -1 : replaced.descriptor());
    Output& written = replaced.standardOutput() ? out : ownOutput;
    const bool progressShown =
        !quiet && rowsRegular && rowsStatus.st_size >= progressThreshold && isatty(2) && !isatty(written.descriptor());
    Progress progress("load", "bytes of rows", progressShown, rowsRegular ? rowsStatus.st_size : 0);

    try {
        // The bytes before the first record: the template's, or zeros.
        std::vector<unsigned char> head(std::max<std::size_t>(recordSize, 1));
        std::vector<unsigned char> before(recordSize);
        for (std::int64_t left = options.skip; left > 0;) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(recordSize)));
            std::fill(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(part), 0);
            if (withTemplate) original.read(head.data(), part);
            written.put(std::string_view(reinterpret_cast<const char*>(head.data()), part));
            left -= static_cast<std::int64_t>(part);
        }
        const auto put = [&](const unsigned char* bytes) {
            written.put(std::string_view(reinterpret_cast<const char*>(bytes), recordSize));
        };
        // The template's records up to (not including) the record number
        // until, in order: copied into OUT, or passed when they are dropped.
        std::int64_t next = 0;  // the records before it are in OUT or passed
        const auto copyUntil = [&](std::int64_t until) {
            for (; next < until; ++next) {
                original.read(before.data(), recordSize);
                if (others != OtherRecords::dropped) put(before.data());
            }
        };
        // Which of the template's records a row has named: one bit each.
        std::vector<bool> named(static_cast<std::size_t>(templateRecords), false);
        std::int64_t rowCount = 0;

        while (!StopOnSignal::stopped()) {
            // Rows that need no check of their own go out a batch at a time:
            // with a template, records from next on, none of them named yet.
            const unsigned char* run = nullptr;
            std::int64_t first = 0;
            if (const std::size_t taken = reader.nextRun(next, run, first); taken > 0) {
                if (withTemplate) {
                    copyUntil(first);
                    original.skip(taken * recordSize);  // the rows' records take their places
                    const auto from = named.begin() + static_cast<std::ptrdiff_t>(first);
                    std::fill(from, from + static_cast<std::ptrdiff_t>(taken), true);
                    next = first + static_cast<std::int64_t>(taken);
                }
                written.put(std::string_view(reinterpret_cast<const char*>(run), taken * recordSize));
                rowCount += static_cast<std::int64_t>(taken);
                progress.update(rowBytes);
                continue;
            }
            if (!reader.next()) break;
            ++rowCount;
            const std::int64_t number = reader.number();
            reader.checkRecord();
            if (withTemplate) {
                const auto bit = static_cast<std::size_t>(number);
                if (named[bit]) reader.fail("record", "record " + std::to_string(number) + " given twice");
                named[bit] = true;
            }
            // The row's record started as the template's, or as zeros.
            const bool inOrder = number >= next;
            if (withTemplate) {
                if (inOrder) {
                    copyUntil(number);
                    original.read(before.data(), recordSize);  // the row's record takes its place
                    next = number + 1;
                } else {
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
                }
            }
            reader.checkCells();
            const unsigned char* record = reader.record();
            if ((rowCount & 1023) == 0) progress.update(rowBytes);
            if (inOrder) {
                put(record);
            } else {
                // A record already copied from the template: written again at its place.
                written.writeAt(std::string_view(reinterpret_cast<const char*>(record), recordSize),
                                options.skip + number * static_cast<std::int64_t>(recordSize));
            }
        }
        progress.erase();
        if (StopOnSignal::stopped()) {
            replaced.discard();
            StopOnSignal::end();
        }
        if (withTemplate) {
            if (others == OtherRecords::kept) copyUntil(templateRecords);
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
        written.flush();
    } catch (const WriteError& failure) {
        if (StopOnSignal::stopped() || replaced.standardOutput()) throw;
        replaced.failKept(failure.reason());
    }
    replaced.commit();
    return success;
}

}  // namespace real48tool

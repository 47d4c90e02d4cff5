/*
 * Turns the records of one input into rows: it reads the options, opens the input, checks and
 * skips what it can in advance, then leaves the conversion to dumpRecords and turns its outcome
 * into a status or a failure. The order matters: the size is measured before the seek for --skip
 * moves the position, and the skip left to dumpRecords is zero once that seek has succeeded.
 * Progress and cell failures come back through callbacks during the conversion.
 */
#include "cli/commands/dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/commands/command.h"
#include "cli/commands/progress.h"
#include "cli/commands/record_options.h"
#include "cli/pipeline/dump_rows.h"
#include "cli/system/io.h"
#include "cli/system/record_input.h"
#include "cli/system/stop_signals.h"
#include "records/columns.h"

namespace real48tool {

namespace {

// The options of dump beside those it shares with load.
const std::vector<option> ownOptions = {
    {"count", required_argument, nullptr, countOption},
    {"exact", no_argument, nullptr, exactOption},
    {"quiet", no_argument, nullptr, quietOption},
};

}  // namespace

Status dump(const Command& command, const Arguments& words, Output& out) {
    RecordOptions options;
    // Negative means no limit, since --count 0 is a valid request.
    std::int64_t count = -1;
    bool quiet = false;
    Arguments operands;
    const bool helpShown = readRecordCommand(
        command, words, ownOptions,
        [&](int option, std::string_view value) {
            switch (option) {
                case countOption: count = integerArgument("--count", value, 0, INT64_MAX / 2); return true;
                case exactOption: options.style.exact = true; return true;
                case quietOption: quiet = true; return true;
                // False says the option is not one of dump's own.
                default: return false;
            }
        },
        options, operands, out);
    if (helpShown) return success;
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
    // Stays -1 for anything but a regular file, which also keeps the progress display off.
    std::int64_t regularSize = -1;
    const bool regular = fstat(opened, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        // A descriptor may come already partly read: a file of 100 bytes at position 20 has 80
        // left to dump.
        const off_t here = lseek(opened, 0, SEEK_CUR);
        regularSize = static_cast<std::int64_t>(status.st_size) - (here > 0 ? here : 0);
        wholeRecords(name, regularSize, options.framing());
    }
    // Skipped bytes are passed by a seek where the input allows one (a file
    // or a disk), read through where not (a pipe, a terminal, a device
    // whose seek means nothing).
    const bool seekable = regular || S_ISBLK(status.st_mode);
    const std::int64_t toSkip = seekable && seekForward(opened, skip) ? 0 : skip;

    const StopOnSignal stopOnSignal;
    // Progress needs standard error on a terminal and standard output elsewhere, so that it does
    // not mix with the rows.
    const bool progressShown = !quiet && regularSize >= progressThreshold && isatty(2) && !isatty(1);
    const std::int64_t inFile = (regularSize - skip) / recordSize;
    // The total is the smaller of the two: 964 bytes less a skip of 4 are 30 records of 32 bytes,
    // but --count 10 makes it 10.
    Progress progress("dump", "records", progressShown, count >= 0 && count < inFile ? count : inFile);
    const DumpRequest request{options.columns,
                              options.style,
                              options.format,
                              recordSize,
                              count,
                              toSkip,
                              regular,
                              options.jobs,
                              name,
                              [&progress](std::int64_t records) { progress.update(records); },
                              [&progress](const Failure& cell) {
                                  // The progress display is erased first so that the message does
                                  // not land in the middle of it.
                                  progress.erase();
                                  report(cell);
                              }};
    const DumpOutcome outcome = dumpRecords(request, reader, out);
    progress.erase();
    if (StopOnSignal::stopped()) {
        out.flush();  // every row buffered is whole
        StopOnSignal::end();
    }
    // Of a skip of 100 with 40 left, 60 bytes were there.
    if (outcome.skipLeft > 0) failShorterThanSkip(name, skip - outcome.skipLeft, skip);
    // The position counts from the start of the input: a skip of 4 and 3 whole records of 32 bytes
    // give 100.
    if (outcome.partial != 0)
        failPartialRecord(name, outcome.partial, skip + outcome.records * recordSize, options.framing());
    // Failed cells do not end the dump; they only change the status at the end.
    return outcome.failed ? valueFailure : success;
}

}  // namespace real48tool

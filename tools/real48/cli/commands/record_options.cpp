/*
 * Reads the options that dump and load share and checks that together they describe a record.
 * readRecordCommand joins the shared options with the command's own and has parseOptions hand over
 * each one, first to the command's callback and then to recordOption, which gathers the results in
 * one RecordOptions. Checks that need several options wait for finishRecordOptions, because
 * options may come in any order. With --help the help text is put out and these last checks are
 * skipped.
 */
#include "cli/commands/record_options.h"

#include <iterator>
#include <optional>
#include <string>

#include "cli/system/io.h"
#include "cli/system/record_input.h"
#include "failures/text.h"
#include "records/codepage.h"
#include "records/layout_file.h"

namespace real48tool {

namespace {

// The long options of dump or load: the shared ones, then the command's
// own, then the end of the list, as getopt_long takes them.
std::vector<option> withRecordOptions(const std::vector<option>& own) {
    std::vector<option> options = {
        {"record-size", required_argument, nullptr, recordSizeOption},
        {"field", required_argument, nullptr, fieldOption},
        {"column", required_argument, nullptr, columnOption},
        {"layout", required_argument, nullptr, layoutOption},
        {"layout-file", required_argument, nullptr, layoutFileOption},
        {"layout-text", required_argument, nullptr, layoutTextOption},
        {"skip", required_argument, nullptr, skipOption},
        {"encoding", required_argument, nullptr, encodingOption},
        {"format", required_argument, nullptr, formatOption},
        {"jobs", required_argument, nullptr, jobsOption},
        {"help", no_argument, nullptr, 'h'},
    };
    options.insert(options.end(), own.begin(), own.end());
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The text of a --layout-file, read as every input is.
std::string readLayoutFile(std::string_view file) {
    const std::string path(file);
    const std::string name = "the layout file " + quotedWhole(path);
    const Descriptor descriptor(openNamed(path, name));
    Input input(descriptor.get(), name);
    std::string text;
    char buffer[1 << 14];
    while (const std::size_t n = input.read(buffer, sizeof buffer)) {
        text.append(buffer, n);
        // Checked after each piece, so an input without end is given up at most one buffer past
        // the limit.
        if (text.size() > layoutFileLimit) {
            failValue(name + " is larger than " + std::to_string(layoutFileLimit) + " bytes");
        }
    }
    return text;
}

// The short options of dump or load: --help's -h, and the letters among
// the command's own.
std::string shortOptions(const std::vector<option>& own) {
    // The '+' keeps getopt_long from reordering argv, whose places parseOptions matches with those
    // of words. The ':' makes a missing value come back as ':' instead of '?', so that it gets its
    // own message.
    std::string letters = "+:h";
    for (const option& each : own) {
        // Only an option whose value is a small letter has a short form; the others are known by
        // their long names alone.
        if (each.val < 'a' || each.val > 'z') continue;
        letters += static_cast<char>(each.val);
        if (each.has_arg == required_argument) letters += ':';
    }
    return letters;
}

// Takes one of the shared options; false for any other.
bool recordOption(int option, std::string_view value, RecordOptions& options) {
    switch (option) {
        case 'h': options.help = true; return true;
        case recordSizeOption: options.recordSize = integerArgument("--record-size", value, 1, INT32_MAX); return true;
        // Half the 64-bit range leaves room for the record positions that are added to it, as load
        // does when it writes a record at its place.
        case skipOption: options.skip = integerArgument("--skip", value, 0, INT64_MAX / 2); return true;
        case fieldOption: {
            // Only the first colon divides: 8:a:b is offset 8 with the name a:b. Without a colon
            // the whole value is the offset, and 8 gets the name offset_8.
            const std::size_t colon = value.find(':');
            Column column{ColumnType::real48, 0,
                          integerArgument("--field OFFSET", value.substr(0, colon), 0, INT32_MAX), ""};
            column.name = colon == std::string_view::npos ? "offset_" + std::to_string(column.offset)
                                                          : std::string(value.substr(colon + 1));
            options.columns.push_back(std::move(column));
            return true;
        }
        case columnOption: options.columns.push_back(parseColumn(value)); return true;
        case layoutOption:
        case layoutFileOption:
        case layoutTextOption: {
            // A layoutSize other than 0 marks that a layout was taken. Only layouts exclude one
            // another: --column and --field may stand beside one, and their columns join the list
            // in the order given.
            if (options.layoutSize != 0)
                failUsage("a second layout: --layout, --layout-file and --layout-text name one");
            Layout layout;
            if (option == layoutOption) {
                // A layout given in the option itself states no record size, so the record ends
                // with its last column: one of 6 bytes at offset 10 makes records of 16. This
                // needs at least one column.
                layout.columns = parseLayout(value);
                layout.recordSize =
                    layout.columns.back().offset + static_cast<std::int64_t>(layout.columns.back().size());
            } else if (option == layoutTextOption) {
                layout = parseLayoutFile(value, "--layout-text");
            } else {
                layout = parseLayoutFile(readLayoutFile(value), value);
            }
            // Kept apart from recordSize, so that a --record-size wins whether it comes before or
            // after the layout.
            options.layoutSize = layout.recordSize;
            options.columns.insert(options.columns.end(), std::make_move_iterator(layout.columns.begin()),
                                   std::make_move_iterator(layout.columns.end()));
            return true;
        }
        case encodingOption: {
            const std::optional<Encoding> encoding = encodingByName(value);
            if (!encoding) failUsage("unknown --encoding " + quoted(value) + " (cp437, cp850, latin1, utf-8)");
            options.style.encoding = *encoding;
            return true;
        }
        case formatOption:
            if (value == "csv") {
                options.format = RecordFormat::csv;
            } else if (value == "jsonl") {
                options.format = RecordFormat::jsonl;
            } else {
                failUsage("unknown --format " + quoted(value) + " (csv, jsonl)");
            }
            return true;
        case jobsOption:
            options.jobs = static_cast<unsigned>(integerArgument("--jobs", value, 1, mostJobs));
            return true;
        default: return false;
    }
}

// After the options: the record size (the layout's when none is given), and
// every column inside the record.
void finishRecordOptions(const Command& command, RecordOptions& options) {
    // 0 can only mean that no --record-size was given, as the option takes nothing below 1.
    if (options.recordSize == 0) options.recordSize = options.layoutSize;
    if (options.recordSize == 0 || options.columns.empty()) {
        failUsageOf(command, std::string(command.name) +
                                 " needs --layout, --layout-file or --layout-text, or --record-size and at least one "
                                 "--column or --field");
    }
    checkColumns(options.columns);
    for (const Column& column : options.columns) {
        // In records of 16 bytes a six-byte real fits at offset 10, where it ends at 16, but not
        // at 12. A layout's columns are held to a smaller --record-size in the same way.
        if (column.offset + static_cast<std::int64_t>(column.size()) > options.recordSize) {
            failUsage("column " + quotedWhole(column.name) + " (" + typeName(column) + ", " +
                      std::to_string(column.size()) + " bytes at offset " + std::to_string(column.offset) +
                      ") does not fit in records of " + std::to_string(options.recordSize) + " bytes");
        }
    }
}

}  // namespace

// Returns true when the help was shown and the command has nothing left to do; on false the
// options are complete and the operands counted.
bool readRecordCommand(const Command& command, const Arguments& words, const std::vector<option>& own,
                       const std::function<bool(int option, std::string_view value)>& takeOwn, RecordOptions& options,
                       Arguments& operands, Output& out) {
    // Held in a variable because getopt_long reads the list through a bare pointer during the
    // whole scan.
    const std::vector<option> longOptions = withRecordOptions(own);
    parseOptions(
        words, longOptions.data(), shortOptions(own).c_str(),
        [&](int option, std::string_view value) {
            // The command's own options come first; what takeOwn accepts never reaches the shared
            // ones.
            if (!takeOwn(option, value)) recordOption(option, value, options);
        },
        operands);
    // Looked at before the operands and the required options, so that --help works alone. A bad
    // option value has already failed during the scan, even beside --help.
    if (options.help) {
        out.put(command.help);
        return true;
    }
    checkCount(command, operands);
    finishRecordOptions(command, options);
    return false;
}

}  // namespace real48tool

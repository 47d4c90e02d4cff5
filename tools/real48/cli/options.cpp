/*
 * Turns the words of a command line into options and operands, and collects the record options
 * into one checked RecordOptions. A command's words go through parseOptions, whose callback can
 * hand each option to recordOption; once all words are read, helpOrCheck settles help, the operand
 * count and the record size. Columns and sizes are therefore judged together only at the end, so
 * options may come in any order. The scan uses getopt's process-wide variables, so two scans must
 * not overlap, and a callback must not start another.
 */
#include "cli/options.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "cli/commands.h"
#include "cli/io.h"
#include "failures/text.h"
#include "numbers/decimal_text.h"
#include "records/codepage.h"
#include "records/layout_file.h"

namespace real48tool {

// Does not return, which lets the functions below end in a catch block without a return value.
[[noreturn]] void badArgument(std::string_view what, std::string_view text, const Failure& why) {
    failValue("bad " + std::string(what) + " " + quoted(text) + ": " + why.what());
}

Real48 hexArgument(std::string_view text) {
    try {
        return parseHex(text);
    } catch (const Failure& why) {
        badArgument("HEX", text, why);
    }
}

std::int64_t integerArgument(std::string_view what, std::string_view text, std::int64_t low, std::int64_t high) {
    try {
        return parseInteger(text, low, high);
    } catch (const Failure& why) {
        badArgument(what, text, why);
    }
}

namespace {

// Compares ASCII ranges directly, so the answer does not depend on the locale or on whether char
// is signed.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool looksLikeOption(std::string_view word) {
    // "--jobs" and "-h" pass; "-5", "--5", "-" and a bare "--" do not. The bare "--" falls through
    // to the last test, where its second '-' is no letter, so parseOptions has to look for it
    // separately.
    if (word.size() > 2 && word[0] == '-' && word[1] == '-') return isLetter(word[2]);
    return word.size() > 1 && word[0] == '-' && isLetter(word[1]);
}

void parseOptions(const Arguments& words, const option* longOptions, const char* shortOptions,
                  const std::function<void(int option, std::string_view value)>& onOption, Arguments& operands) {
    operands.clear();
    bool any = false;
    // "--" counts here although it is no option, because it must be dropped from the operands
    // rather than copied with them.
    for (std::string_view word : words) any = any || looksLikeOption(word) || word == "--";
    if (!any) {
        operands = words;
        return;
    }

    // getopt_long wants writable, null-terminated strings, which string_views do not promise. The
    // vector must not grow once argv holds pointers into its strings.
    std::vector<std::string> storage(words.begin(), words.end());
    std::vector<char*> argv;
    // The program name takes slot 0, so argv[i] is words[i - 1] throughout the loop.
    argv.push_back(const_cast<char*>("real48"));
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    // The one scan of the process's options: getopt_long starts fresh at optind 1.
    opterr = 0;
    optind = 1;
    // Operands are stepped over here, so getopt_long is called only when optind is at an option.
    // It then has no reason to reorder argv, which would break the match with words. In a cluster
    // such as "-ab", optind stays on the word until its last letter is taken.
    while (optind < argc) {
        const std::string_view word = argv[static_cast<std::size_t>(optind)];
        if (word == "--") {
            for (int i = optind + 1; i < argc; ++i) operands.push_back(words[static_cast<std::size_t>(i - 1)]);
            break;
        }
        // Keeps a word such as "-5" from being read as a short option. In "--skip -5" the word
        // never gets here: getopt_long has already taken it as the value.
        if (!looksLikeOption(word)) {
            operands.push_back(words[static_cast<std::size_t>(optind - 1)]);
            ++optind;
            continue;
        }
        // Remembers the word before the call, since getopt_long moves optind on even when it
        // reports an error.
        const int at = optind;
        int index = -1;
        const int c = getopt_long(argc, argv.data(), shortOptions, longOptions, &index);
        if (c == -1) break;
        // ':' for a missing value comes only if shortOptions begins with a colon; otherwise
        // getopt_long reports that case as '?' too.
        if (c == '?' || c == ':') {
            const std::string_view given = words[static_cast<std::size_t>(at - 1)];
            if (c == ':') failUsage("option " + quoted(given) + " needs a value");
            if (optopt != 0 && given.substr(0, 2) != "--") {
                failUsage("unknown option " + quoted(std::string("-") + static_cast<char>(optopt)));
            }
            const std::string_view name = given.substr(0, given.find('='));
            // A prefix of several long options names none of them.
            std::string candidates;
            std::size_t count = 0;
            // With the shared options, "--la=x" is cut to "--la", which begins layout, layout-file
            // and layout-text, so the message lists all three.
            for (const option* o = longOptions; o->name != nullptr; ++o) {
                if (name.size() > 2 && std::string_view(o->name).starts_with(name.substr(2))) {
                    candidates += (count++ == 0 ? "" : ", ") + std::string("--") + o->name;
                }
            }
            if (count > 1) failUsage("ambiguous option " + quoted(name) + ": " + candidates);
            failUsage("unknown option " + quoted(name));
        }
        // The value points into storage, which ends with this call, so a callback must copy what
        // it keeps. An option without a value gets an empty view.
        onOption(c, optarg ? std::string_view(optarg) : std::string_view());
    }
    // Operands point into words, which the caller keeps.
}

const option helpOnly[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

// The entry with a null name ends the table for getopt_long and for the prefix search in
// parseOptions, so own must not bring one itself.
std::vector<option> withRecordOptions(std::initializer_list<option> own) {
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

namespace {

std::string readLayoutFile(std::string_view name) {
    const std::string path(name);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) failValue("cannot open --layout-file " + path + ": " + reason(errno));
    std::string text;
    char buffer[1 << 14];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
        // Checked after each append, so a file of exactly the limit passes and at most one buffer
        // beyond it is held. No size is asked for beforehand.
        if (text.size() > layoutFileLimit) {
            std::fclose(file);
            failValue("--layout-file " + path + " is larger than " + std::to_string(layoutFileLimit) + " bytes");
        }
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) failValue("cannot read --layout-file " + path + ": " + reason(error));
    return text;
}

}  // namespace

bool recordOption(int option, std::string_view value, RecordOptions& options) {
    switch (option) {
        case 'h': options.help = true; return true;
        // The range starts at 1, which leaves 0 to mean that no size was given;
        // finishRecordOptions relies on that.
        case recordSizeOption: options.recordSize = integerArgument("--record-size", value, 1, INT32_MAX); return true;
        case skipOption: options.skip = integerArgument("--skip", value, 0, INT64_MAX / 2); return true;
        case fieldOption: {
            // "12:price" gives offset 12 and the name price; "12" alone gets the name offset_12.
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
            // A nonzero layoutSize marks that a layout was already taken. Single --column and
            // --field options may still be mixed with it.
            if (options.layoutSize != 0)
                failUsage("a second layout: --layout, --layout-file and --layout-text name one");
            Layout layout;
            if (option == layoutOption) {
                // The record ends where its last column does: offset 8 and 6 bytes give 14.
                layout.columns = parseLayout(value);
                layout.recordSize =
                    layout.columns.back().offset + static_cast<std::int64_t>(layout.columns.back().size());
            } else if (option == layoutTextOption) {
                layout = parseLayoutFile(value, "--layout-text");
            } else {
                layout = parseLayoutFile(readLayoutFile(value), value);
            }
            // Kept apart from recordSize, so that an explicit --record-size wins whether it comes
            // before or after the layout.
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
        // At least 1, as Dump starts jobs - 1 workers and an unsigned 0 would wrap around.
        case jobsOption:
            options.jobs = static_cast<unsigned>(integerArgument("--jobs", value, 1, mostJobs));
            return true;
        default: return false;
    }
}

namespace {

// After the options: the record size (the layout's when none is given), and
// every column inside the record.
void finishRecordOptions(const Command& command, RecordOptions& options) {
    if (options.recordSize == 0) options.recordSize = options.layoutSize;
    // A --field alone fails for want of a size, and a --record-size alone for want of columns.
    if (options.recordSize == 0 || options.columns.empty()) {
        failUsage(std::string(command.name) +
                  " needs --layout, --layout-file or --layout-text, or --record-size and at least one --column or "
                  "--field\nusage: " +
                  std::string(usageLine(command)));
    }
    checkColumns(options.columns);
    for (const Column& column : options.columns) {
        // In records of 14 bytes, 6 bytes at offset 8 just fit, while at offset 10 they would end
        // at 16. Dump reads columns at these offsets, so one past the end would reach into the
        // next record.
        if (column.offset + static_cast<std::int64_t>(column.size()) > options.recordSize) {
            failUsage("column " + quotedWhole(column.name) + " (" + typeName(column) + ", " +
                      std::to_string(column.size()) + " bytes at offset " + std::to_string(column.offset) +
                      ") does not fit in records of " + std::to_string(options.recordSize) + " bytes");
        }
    }
}

}  // namespace

// Help is answered before any check, so --help works without operands or a layout.
bool helpOrCheck(const Command& command, const Arguments& operands, RecordOptions& options, Output& out) {
    if (options.help) {
        out.put(command.help);
        return true;
    }
    checkCount(command, operands);
    finishRecordOptions(command, options);
    return false;
}

}  // namespace real48tool

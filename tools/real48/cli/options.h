// The words of a command line or a batch line: options found by
// getopt_long and operands, the values of arguments read with the message
// that names them, and the options that dump and load share.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "cli/jobs.h"
#include "failures/failure.h"
#include "records/columns.h"
#include "runtime/real48.h"

namespace real48tool {

using runtime::Real48;

using Arguments = std::vector<std::string_view>;

struct Command;
class Output;

[[noreturn]] void badArgument(std::string_view what, std::string_view text, const Failure& why);
Real48 hexArgument(std::string_view text);
std::int64_t integerArgument(std::string_view what, std::string_view text, std::int64_t low, std::int64_t high);

// An option is '-' or "--" followed by a letter; any other word, such as a
// negative number (or one with two signs, which its parser then refuses),
// is an operand.
bool looksLikeOption(std::string_view word);

// Splits words into options, handed to onOption as getopt_long finds them,
// and operands, which are returned in order. Options may come anywhere before
// "--"; "--name=value" and "--name value" both work.
void parseOptions(const Arguments& words, const option* longOptions, const char* shortOptions,
                  const std::function<void(int option, std::string_view value)>& onOption, Arguments& operands);

// Options of the commands that give one answer: only --help, which has no
// place in batch mode.
extern const option helpOnly[];

// The options that dump and load share: the record and its columns, the
// text's code page, the rows' format and the threads that convert them.
struct RecordOptions {
    std::int64_t recordSize = 0;
    std::int64_t skip = 0;
    std::vector<Column> columns;
    std::int64_t layoutSize = 0;  // of the one --layout, --layout-file or --layout-text
    CellStyle style;
    RecordFormat format = RecordFormat::csv;
    unsigned jobs = availableCores();
    bool help = false;
};

enum RecordOption {
    recordSizeOption = 1000,
    fieldOption,
    columnOption,
    layoutOption,
    skipOption,
    encodingOption,
    formatOption,
    jobsOption,
    countOption,
    exactOption,
    quietOption,
    templateOption,
    keepOption,
    dropOption,
    rowsInOrderOption,
    breakLinksOption,
    replaceProtectedOption,
    layoutFileOption,
    layoutTextOption,
    outputOption = 'o',
};

// The long options of dump or load: the shared ones, then the command's
// own, then the end of the list, as getopt_long takes them.
std::vector<option> withRecordOptions(std::initializer_list<option> own);

// Takes one of the shared options; false for any other.
bool recordOption(int option, std::string_view value, RecordOptions& options);

// True when the command's help was asked for and has been shown; otherwise
// checks its operands and options: the record size (the layout's when none
// is given), and every column inside the record.
bool helpOrCheck(const Command& command, const Arguments& operands, RecordOptions& options, Output& out);

}  // namespace real48tool

// The options that dump and load share: the record and its columns, the
// text's code page, the rows' format and the threads that convert them;
// read with each command's own options, then checked.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "cli/system/cores.h"
#include "cli/system/record_input.h"
#include "records/columns.h"

namespace real48tool {

class Output;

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

    RecordFraming framing() const { return {recordSize, skip, layoutSize != 0 && recordSize == layoutSize}; }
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

// Reads the words of dump, load or layout: each option handed first to
// takeOwn, which takes the command's own long options (own; as short ones
// too where they are letters) and may read a shared one its own way, and
// says whether it took it; the shared options into options; the operands
// into operands. True when the
// command's help was asked for and has been shown; otherwise checks its
// operands and options: the record size (the layout's when none is given),
// and every column inside the record.
bool readRecordCommand(const Command& command, const Arguments& words, const std::vector<option>& own,
                       const std::function<bool(int option, std::string_view value)>& takeOwn, RecordOptions& options,
                       Arguments& operands, Output& out);

}  // namespace real48tool

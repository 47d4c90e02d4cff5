// The commands of the tool, one table: each entry's name, operand counts,
// help and the handler that runs it; and the run of a command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

struct Command {
    std::string_view name;
    std::size_t fewest;  // operands, after the bytes of a HEX are gathered
    std::size_t most;
    std::size_t hexCount;   // leading operands that are HEX values (show: all)
    std::string_view help;  // its --help; the first line is its usage line
    // Runs the command on the words after its name.
    Status (*run)(const Command& command, const Arguments& words, Output& out);
    // The one answer of a command that gives one (null for the others, which
    // batch mode does not take).
    void (*answer)(const Arguments& operands, std::string& out);
};

const Command* findCommand(std::string_view name);
std::string_view usageLine(const Command& command);
// A usage failure when the count of operands is not the command's.
void checkCount(const Command& command, const Arguments& operands);

// A HEX argument may also come as six words of one byte each, as when a
// batch line or an unquoted argument has blanks between the bytes: the
// positions where a command expects a HEX gather them back into one.
void gatherHex(const Command& command, const Arguments& words, std::vector<std::string>& storage, Arguments& gathered);

// The one answer line (without its line end) of a command that gives one,
// its operands counted first.
void answer(const Command& command, const Arguments& operands, std::string& out);

// The command line's command, run; its output into out.
Status run(int argc, char** argv, Output& out);

// "real48" and the command being run: the prefix of its error messages.
std::string errorPrefix();

}  // namespace real48tool

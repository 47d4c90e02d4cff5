// A command of the tool as its table holds it: its name, operand counts,
// help and handlers; what every command does with its operands (the usage
// failures that end with its usage line, HEX values gathered, the one
// answer); and the reports of failures, which name the command being run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

// The most operands of a command that takes any number of them.
inline constexpr std::size_t anyCount = static_cast<std::size_t>(-1);

struct Command {
    std::string_view name;
    std::string_view operands;  // as the tool's overview lists them
    std::string_view summary;   // its line in the overview
    std::size_t fewest;         // operands, after the bytes of a HEX are gathered
    std::size_t most;
    std::size_t hexCount;   // leading operands that are HEX values (show: all)
    std::string_view help;  // its --help; the first line is its usage line
    // Runs the command on the words after its name.
    Status (*run)(const Command& command, const Arguments& words, Output& out);
    // The one answer of a command that gives one (null for the others, which
    // batch mode does not take).
    void (*answer)(const Arguments& operands, std::string& out);
};

// The first line of the command's help.
std::string_view usageLine(const Command& command);

// A usage failure: the message, then the command's usage line.
[[noreturn]] void failUsageOf(const Command& command, const std::string& message);

// A usage failure when the count of operands is not the command's.
void checkCount(const Command& command, const Arguments& operands);

// A HEX argument may also come as six words of one byte each, as when a
// batch line or an unquoted argument has blanks between the bytes: the
// positions where a command expects a HEX gather them back into one.
void gatherHex(const Command& command, const Arguments& words, std::vector<std::string>& storage, Arguments& gathered);

// The one answer line (without its line end) of a command that gives one,
// its operands counted first.
void answer(const Command& command, const Arguments& operands, std::string& out);

// Names the command being run in the prefix of error messages.
void beginCommand(const Command& command);

// "real48" and the command being run: the prefix of its error messages.
std::string errorPrefix();

// A failure on standard error as the tool reports every one: "PREFIX:
// MESSAGE", the prefix errorPrefix's.
void report(const Failure& failure);

}  // namespace real48tool

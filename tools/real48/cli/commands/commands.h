// The commands of the tool, one table (Command in command.h), and the run
// of a command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

const Command* findCommand(std::string_view name);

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

// A failure on standard error as the tool reports every one: "PREFIX:
// MESSAGE", the prefix errorPrefix's.
void report(const Failure& failure);

}  // namespace real48tool

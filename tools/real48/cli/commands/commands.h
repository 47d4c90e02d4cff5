// The commands of the tool, one table (Command in command.h), and the run
// of a command line.
#pragma once

#include <string_view>

#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

const Command* findCommand(std::string_view name);

// The command line's command, run; its output into out.
Status run(int argc, char** argv, Output& out);

}  // namespace real48tool

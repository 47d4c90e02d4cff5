// dump: the fixed-size records of a file as rows of CSV or JSON Lines.
#pragma once

#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

Status dump(const Command& command, const Arguments& words, Output& out);

}  // namespace real48tool

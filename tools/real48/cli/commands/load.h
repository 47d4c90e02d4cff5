// load: rows of CSV or JSON Lines back into fixed-size records.
#pragma once

#include "cli/commands/command.h"
#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

Status load(const Command& command, const Arguments& words, Output& out);

}  // namespace real48tool

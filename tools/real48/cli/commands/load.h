// load: rows of CSV or JSON Lines back into fixed-size records.
#pragma once

#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

struct Command;
class Output;

Status load(const Command& command, const Arguments& words, Output& out);

}  // namespace real48tool

// dump: the fixed-size records of a file as rows of CSV or JSON Lines.
#pragma once

#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

struct Command;
class Output;

Status dump(const Command& command, const Arguments& words, Output& out);

}  // namespace real48tool

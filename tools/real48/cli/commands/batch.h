// Batch mode: each line of standard input a command that gives one answer.
#pragma once

#include <string_view>

#include "cli/commands/command.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

// Answers every line of standard input into out, each line's command the
// one that find names; the status is the worst of the lines'.
Status batch(Output& out, const Command* (*find)(std::string_view name));

}  // namespace real48tool

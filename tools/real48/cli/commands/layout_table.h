// layout: where every field of a layout lies, as a table or as JSON Lines,
// to be held against the declaration of the program that wrote the records.
#pragma once

#include "cli/commands/record_options.h"
#include "failures/failure.h"

namespace real48tool {

struct Command;
class Output;

Status layoutTable(const Command& command, const Arguments& words, Output& out);

}  // namespace real48tool

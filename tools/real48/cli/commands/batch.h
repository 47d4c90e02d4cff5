// Batch mode: each line of standard input a command that gives one answer.
#pragma once

#include "failures/failure.h"

namespace real48tool {

class Output;

// Answers every line of standard input into out; the status is the worst
// of the lines'.
Status batch(Output& out);

}  // namespace real48tool

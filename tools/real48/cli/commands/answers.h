// The commands that answer from values given as arguments: show's views of
// each value, and the one-line answers that the command line and batch mode
// give alike (write, digits, multiply, from-integer, from-decimal,
// from-double, to-double). Each answer handler takes the operands, their
// count already checked, and appends the answer line without its line end;
// a bad operand throws a Failure that names it.
#pragma once

#include <string>

#include "cli/commands/options.h"
#include "failures/failure.h"

namespace real48tool {

class Output;

void answerWrite(const Arguments& operands, std::string& out);
void answerDigits(const Arguments& operands, std::string& out);
void answerMultiply(const Arguments& operands, std::string& out);
void answerFromInteger(const Arguments& operands, std::string& out);
void answerFromDecimal(const Arguments& operands, std::string& out);
void answerFromDouble(const Arguments& operands, std::string& out);
void answerToDouble(const Arguments& operands, std::string& out);

// Each good value is shown; a bad one is reported in its place and makes
// the status 1 at the end.
Status show(const Arguments& operands, Output& out);

}  // namespace real48tool

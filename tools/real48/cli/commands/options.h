// The words of a command line or a batch line: options found by
// getopt_long and operands, and the values of arguments read with the
// message that names them.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "failures/failure.h"
#include "runtime/real48.h"

namespace real48tool {

using runtime::Real48;

using Arguments = std::vector<std::string_view>;

[[noreturn]] void badArgument(std::string_view what, std::string_view text, const Failure& why);
Real48 hexArgument(std::string_view text);
std::int64_t integerArgument(std::string_view what, std::string_view text, std::int64_t low, std::int64_t high);

// An option is '-' or "--" followed by a letter; any other word, such as a
// negative number (or one with two signs, which its parser then refuses),
// is an operand.
bool looksLikeOption(std::string_view word);

// Splits words into options, handed to onOption as getopt_long finds them,
// and operands, which are returned in order. Options may come anywhere before
// "--"; "--name=value" and "--name value" both work.
void parseOptions(const Arguments& words, const option* longOptions, const char* shortOptions,
                  const std::function<void(int option, std::string_view value)>& onOption, Arguments& operands);

// Options of the commands that give one answer: only --help, which has no
// place in batch mode.
extern const option helpOnly[];

}  // namespace real48tool

#include "cli/commands/command.h"

namespace real48tool {

std::string_view usageLine(const Command& command) { return command.help.substr(0, command.help.find('\n')); }

void failUsageOf(const Command& command, const std::string& message) {
    failUsage(message + "\nusage: " + std::string(usageLine(command)));
}

void checkCount(const Command& command, const Arguments& operands) {
    const std::size_t given = operands.size();
    if (given >= command.fewest && given <= command.most) return;
    std::string expected = command.fewest == command.most ? std::to_string(command.fewest)
                           : command.most == anyCount
                               ? std::to_string(command.fewest) + " or more"
                               : std::to_string(command.fewest) + " to " + std::to_string(command.most);
    expected += command.fewest == 1 && command.most == 1 ? " argument" : " arguments";
    failUsageOf(command, std::string(command.name) + " takes " + expected + ", got " + std::to_string(given));
}

}  // namespace real48tool

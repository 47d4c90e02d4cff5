/*
 * Holds the steps that the command line and batch mode share for a command: gathering HEX bytes,
 * counting operands, calling the answer handler and wording failures. gatherHex must run before
 * the count is checked, since a command's limits count a HEX as one operand. The name set by
 * beginCommand is kept for the whole process and read by errorPrefix.
 */
#include "cli/commands/command.h"

#include "bits/bits.h"
#include "cli/system/io.h"

namespace real48tool {

namespace {

// The command being run, for the prefix of its error messages.
std::string_view running;

}  // namespace

std::string_view usageLine(const Command& command) { return command.help.substr(0, command.help.find('\n')); }

void failUsageOf(const Command& command, const std::string& message) {
    failUsage(message + "\nusage: " + std::string(usageLine(command)));
}

// Limits 1 and 3 read "1 to 3 arguments", 1 and anyCount "1 or more arguments", 1 and 1 "1
// argument".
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

void gatherHex(const Command& command, const Arguments& words, std::vector<std::string>& storage, Arguments& gathered) {
    auto isByte = [](std::string_view word) { return word.size() == 2 && hexByteValue(word.data()) >= 0; };
    gathered.clear();
    storage.clear();
    // gathered holds views into these strings, so storage must not reallocate while it grows;
    // there are never more values than words.
    storage.reserve(words.size());
    std::size_t at = 0;  // the next word
    for (std::size_t hex = 0; hex < command.hexCount && at < words.size(); ++hex) {
        bool sixBytes = at + 6 <= words.size();
        for (std::size_t byte = at; sixBytes && byte < at + 6; ++byte) sixBytes = isByte(words[byte]);
        if (!sixBytes) {
            // A word that does not begin six bytes passes unchanged and still uses up one HEX
            // position.
            gathered.push_back(words[at++]);
            continue;
        }
        std::string value;
        for (std::size_t byte = at; byte < at + 6; ++byte) value += words[byte];
        storage.push_back(value);
        gathered.push_back(storage.back());
        at += 6;
    }
    // Later words stay apart even if they look like bytes: with hexCount 1, "A1 B2 C3 D4 E5 F6 10
    // 2" becomes "A1B2C3D4E5F6", "10" and "2".
    gathered.insert(gathered.end(), words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
}

void answer(const Command& command, const Arguments& operands, std::string& out) {
    checkCount(command, operands);
    command.answer(operands, out);
}

void beginCommand(const Command& command) { running = command.name; }

std::string errorPrefix() { return running.empty() ? "real48" : "real48 " + std::string(running); }

void report(const Failure& failure) { complain(errorPrefix(), failure.what()); }

}  // namespace real48tool

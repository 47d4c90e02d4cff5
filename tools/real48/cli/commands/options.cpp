/*
 * Splits the words of a command into options and operands, and reads argument values with errors
 * that name the argument. parseOptions walks the words itself: it takes operands directly and
 * calls getopt_long only at a word that looksLikeOption accepts, passing each result to the
 * caller's callback at once. The position of the scan lives in getopt_long's globals, so a
 * callback must not start another scan.
 */
#include "cli/commands/options.h"

#include <string>

#include "failures/text.h"
#include "numbers/decimal_text.h"

namespace real48tool {

// Ends the message with the parser's own reason; being noreturn, it lets its callers finish in a
// catch without a return value.
[[noreturn]] void badArgument(std::string_view what, std::string_view text, const Failure& why) {
    failValue("bad " + std::string(what) + " " + quoted(text) + ": " + why.what());
}

Real48 hexArgument(std::string_view text) {
    try {
        return parseHex(text);
    } catch (const Failure& why) {
        badArgument("HEX", text, why);
    }
}

std::int64_t integerArgument(std::string_view what, std::string_view text, std::int64_t low, std::int64_t high) {
    try {
        return parseInteger(text, low, high);
    } catch (const Failure& why) {
        badArgument(what, text, why);
    }
}

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool looksLikeOption(std::string_view word) {
    if (word.size() > 2 && word[0] == '-' && word[1] == '-') return isLetter(word[2]);
    return word.size() > 1 && word[0] == '-' && isLetter(word[1]);
}

void parseOptions(const Arguments& words, const option* longOptions, const char* shortOptions,
                  const std::function<void(int option, std::string_view value)>& onOption, Arguments& operands) {
    operands.clear();
    bool any = false;
    // looksLikeOption is false for "--", yet that word must not end up among the operands, so it
    // is looked for separately.
    for (std::string_view word : words) any = any || looksLikeOption(word) || word == "--";
    if (!any) {
        operands = words;
        return;
    }

    std::vector<std::string> storage(words.begin(), words.end());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("real48"));
    // argv points into storage, which must not grow from here on. The name in front shifts the
    // numbering: argv[i] is words[i - 1].
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    // The one scan of the process's options: getopt_long starts fresh at optind 1.
    opterr = 0;
    optind = 1;
    while (optind < argc) {
        const std::string_view word = argv[static_cast<std::size_t>(optind)];
        if (word == "--") {
            for (int i = optind + 1; i < argc; ++i) operands.push_back(words[static_cast<std::size_t>(i - 1)]);
            break;
        }
        // Stepped over by hand, since getopt_long would take -5 for an option letter 5.
        if (!looksLikeOption(word)) {
            operands.push_back(words[static_cast<std::size_t>(optind - 1)]);
            ++optind;
            continue;
        }
        const int at = optind;
        int index = -1;
        const int found = getopt_long(argc, argv.data(), shortOptions, longOptions, &index);
        if (found == -1) break;
        if (found == '?' || found == ':') {
            const std::string_view given = words[static_cast<std::size_t>(at - 1)];
            if (found == ':') failUsage("option " + quoted(given) + " needs a value");
            if (optopt != 0 && given.substr(0, 2) != "--") {
                failUsage("unknown option " + quoted(std::string("-") + static_cast<char>(optopt)));
            }
            // With --f=csv the name is cut to --f, which both --field and --format of dump and
            // load start with, so the message lists them.
            const std::string_view name = given.substr(0, given.find('='));
            // A prefix of several long options names none of them.
            std::string candidates;
            std::size_t count = 0;
            for (const option* candidate = longOptions; candidate->name != nullptr; ++candidate) {
                if (name.size() > 2 && std::string_view(candidate->name).starts_with(name.substr(2))) {
                    candidates += (count++ == 0 ? "" : ", ") + std::string("--") + candidate->name;
                }
            }
            if (count > 1) failUsage("ambiguous option " + quoted(name) + ": " + candidates);
            failUsage("unknown option " + quoted(name));
        }
        // The value points into storage, which ends with this call, so onOption has to copy what
        // it keeps.
        onOption(found, optarg ? std::string_view(optarg) : std::string_view());
    }
    // Operands point into words, which the caller keeps.
}

const option helpOnly[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

}  // namespace real48tool

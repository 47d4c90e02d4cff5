/*
 * Reads standard input as a sequence of commands and writes one answer or one error line for each.
 * run cuts the input into lines, joining those that span two reads, and hands each to line, which
 * splits it into words, looks the command up through the function passed in, gathers HEX bytes and
 * calls the answer step shared with the command line. A Failure is caught per line, so a bad line
 * does not end the run. The word lists are members refilled line by line; they hold views into the
 * current line or storage_, good only while that line is handled.
 */
#include "cli/commands/batch.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/options.h"
#include "cli/system/io.h"
#include "failures/text.h"

namespace real48tool {

namespace {

// A line of batch input longer than this is one error answer.
constexpr std::size_t lineLimit = 4096;

// The words are views into line, so its bytes must outlive them. Blanks and tabs separate words
// and there is no quoting: "write  A1" with two blanks gives "write" and "A1".
Arguments splitWords(std::string_view line, Arguments& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave start at the end of the line; the test keeps them from adding an
        // empty word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The operands of a batch line. Its commands take no options, and --help
// (abbreviated as on the command line) has no place there.
void batchOperands(const Arguments& words, Arguments& operands) {
    operands.clear();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word == "--") {
            operands.insert(operands.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            return;
        }
        if (!looksLikeOption(word)) {
            operands.push_back(word);
            continue;
        }
        const std::string_view given = word.substr(0, word.find('='));
        // A prefix of --help counts as help once it has a letter: "--he=x" is cut to "--he", which
        // matches the first four characters.
        const bool help = given == "-h" || (given.size() > 2 && given.substr(0, 2) == "--" &&
                                            std::string_view("--help").substr(0, given.size()) == given);
        if (help) failUsage("--help is not available in batch mode");
        // A long option is quoted without its value, a short one as its dash and first letter:
        // "--foo=1" gives "--foo", "-xyz" gives "-x".
        failUsage("unknown option " + quoted(given.substr(0, 2) == "--" ? given : word.substr(0, 2)));
    }
}

class BatchMode {
   public:
    BatchMode(Output& out, const Command* (*find)(std::string_view name)) : out_(out), find_(find) {}

    Status run() {
        Input input(0, "standard input");
        std::vector<char> chunk(std::size_t{1} << 16);
        std::string pending;  // a line begun in an earlier chunk, never longer than lineLimit
        bool overlong = false;
        for (;;) {
            out_.flush();  // about to wait for input: every answer so far goes out
            const std::size_t n = input.read(chunk.data(), chunk.size());
            if (n == 0) break;
            const char* data = chunk.data();
            const char* end = data + n;
            while (data < end) {
                const auto* newline =
                    static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
                const char* stop = newline ? newline : end;
                const auto length = static_cast<std::size_t>(stop - data);
                // The limit holds for the joined line: 4000 bytes pending and 200 more make 4200,
                // over 4096, so the line is dropped and the rest skipped up to its newline.
                // Exactly 4096 bytes still pass.
                if (overlong || pending.size() + length > lineLimit) {
                    overlong = true;
                    pending.clear();
                } else if (newline && pending.empty()) {
                    // A line that lies whole in the chunk is handled in place, without a copy into
                    // pending.
                    line(std::string_view(data, length));
                } else {
                    pending.append(data, length);
                    if (newline) {
                        line(pending);
                        pending.clear();
                    }
                }
                if (newline && overlong) {
                    tooLong();
                    overlong = false;
                }
                data = newline ? newline + 1 : end;
            }
        }
        // The input may end without a newline; its last line is still answered or refused.
        if (overlong) {
            tooLong();
        } else if (!pending.empty()) {
            line(pending);
        }
        return status_;
    }

   private:
    void fail(Status status, std::string_view message) {
        out_.put("error: line ");
        out_.put(std::to_string(lineNumber_));
        out_.put(": ");
        out_.put(message.substr(0, message.find('\n')));  // a usage message's first line
        out_.put('\n');
        // The largest status stays, so a lesser failure on a later line does not lower it.
        if (status > status_) status_ = status;
    }

    void tooLong() {
        // An overlong line never reaches line(), so it is counted here to keep later line numbers
        // right.
        ++lineNumber_;
        fail(valueFailure, "line longer than " + std::to_string(lineLimit) + " bytes");
    }

    void line(std::string_view text) {
        ++lineNumber_;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos || text[first] == '#') return;  // no command
        splitWords(text, words_);
        try {
            // The test for a first non-blank character uses the same blanks as splitWords, so
            // there is at least one word here.
            const std::string_view name = words_[0];
            const Command* command = find_(name);
            if (command == nullptr) failUsage("unknown command " + quoted(name));
            if (command->answer == nullptr) {
                failUsage(std::string(name) + " is not available in batch mode");
            }
            batchOperands(Arguments(words_.begin() + 1, words_.end()), operands_);
            gatherHex(*command, operands_, storage_, gathered_);
            answer_.clear();
            answer(*command, gathered_, answer_);
            answer_ += '\n';
            // The answer goes out only once it is complete; a failure on the way leaves just the
            // error line.
            out_.put(answer_);
        } catch (const Failure& failure) {
            fail(failure.status(), failure.what());
        }
    }

    Output& out_;
    const Command* (*find_)(std::string_view name);
    Status status_ = success;
    long long lineNumber_ = 0;
    Arguments words_;
    Arguments operands_;
    Arguments gathered_;
    std::vector<std::string> storage_;
    std::string answer_;
};

}  // namespace

Status batch(Output& out, const Command* (*find)(std::string_view name)) { return BatchMode(out, find).run(); }

}  // namespace real48tool

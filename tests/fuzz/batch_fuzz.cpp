// Arbitrary bytes as batch mode's input: one answer for each line that
// holds a command (an error answer for a line too long), none for a blank
// line or a comment, in the order of the lines; an error answer names its
// line and the status is 1 or 2 exactly when there is one; and each line's
// answer is the one that line alone gets.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/batch.h"
#include "cli/commands/commands.h"
#include "cli/system/io.h"
#include "fuzz_check.h"

using namespace real48tool;

namespace {

// batch's line limit: a longer line is one error answer.
constexpr std::size_t lineLimit = 4096;

void writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
        REQUIRE(n > 0);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The answers of batch mode to the input as its standard input.
std::string answers(std::string_view input, Status& status) {
    const int in = memfd_create("batch-input", 0);
    REQUIRE(in >= 0);
    writeAll(in, input);
    REQUIRE(lseek(in, 0, SEEK_SET) == 0 && dup2(in, 0) == 0);
    ::close(in);
    const int outDescriptor = memfd_create("batch-output", 0);
    REQUIRE(outDescriptor >= 0);
    Output out(outDescriptor);
    status = batch(out, findCommand);
    out.flush();
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(outDescriptor, chunk, sizeof chunk, at);
        REQUIRE(n >= 0);
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(outDescriptor);
    return text;
}

// Whether a line of batch input gives an answer.
bool answered(std::string_view line) {
    if (line.size() > lineLimit) return true;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] != '#';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::size_t, std::string_view>> lines;  // each answered line and its number
    std::size_t number = 0;
    for (std::string_view rest = input; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        ++number;
        if (answered(rest.substr(0, end))) lines.emplace_back(number, rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }

    Status status = success;
    const std::string out = answers(input, status);
    REQUIRE(out.empty() || out.back() == '\n');
    std::vector<std::string_view> given;
    for (std::string_view rest = out; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        given.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    REQUIRE(given.size() == lines.size());

    bool anyError = false;
    for (std::size_t k = 0; k < given.size(); ++k) {
        const std::string prefix = "error: line " + std::to_string(lines[k].first) + ": ";
        const bool error = given[k].starts_with("error: ");
        REQUIRE(!error || given[k].starts_with(prefix));
        anyError = anyError || error;
        if (k >= 8) continue;  // the first lines alone: enough to hold each answer to its line
        Status alone = success;
        const std::string single = answers(std::string(lines[k].second) + "\n", alone);
        const std::string expected =
            error ? "error: line 1: " + std::string(given[k].substr(prefix.size())) : std::string(given[k]);
        REQUIRE(single == expected + "\n");
        REQUIRE((alone != success) == error);
    }
    REQUIRE((status != success) == anyError);
    return 0;
}

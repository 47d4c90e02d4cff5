// real48: inspect, convert and write the six-byte reals, and read them out of
// data files. Built on the run time's own arithmetic and writer, so that it
// can never disagree with them.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "failure.h"
#include "io.h"
#include "shortest.h"
#include "text.h"
#include "runtime/frame.h"
#include "runtime/internal/real48_arithmetic.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

#ifndef REAL48_VERSION
// Used between string literals in run, so a definition from the build must be a string literal
// too.
#define REAL48_VERSION "unknown"
#endif

using namespace real48tool;

namespace {

using Arguments = std::vector<std::string_view>;

// A line of batch input longer than this is one error answer.
constexpr std::size_t lineLimit = 4096;

// One row for each command. run and Batch::line look it up by name, gatherHex joins the bytes of
// its HEX operands, and checkCount then holds the operands to fewest and most. The names are
// compared again in answer, run and Batch::line, so a new row also needs its branch there.
struct Command {
    std::string_view name;
    std::size_t fewest;    // operands, after the bytes of a HEX are gathered
    std::size_t most;
    std::size_t hexCount;  // leading operands that are HEX values (show: all)
    std::string_view help;
};

// The largest size_t: as a most it sets no upper bound, and as a hexCount it lets gatherHex go on
// until the words end.
constexpr std::size_t all = static_cast<std::size_t>(-1);

// Each command's --help; its first line is its usage line. The manual page
// real48(1) says the same at more length.
const Command commands[] = {
    {"show", 1, all, all,
     "real48 show HEX...\n"
     "  For each value: its bytes, sign, exponent byte and 40-bit mantissa, the shortest\n"
     "  decimal that converts back to it, its exact decimal value, the double it equals,\n"
     "  and its written form at width 17.\n"},
    {"write", 1, 3, 1,
     "real48 write HEX [WIDTH [DECIMALS]]\n"
     "  The field that writeReal puts into a channel, fill blanks included.\n"
     "  WIDTH defaults to 17 and DECIMALS to -1 (no count of decimals); both -32768 to 32767.\n"},
    {"digits", 2, 2, 1,
     "real48 digits HEX PRECISION\n"
     "  D=<digits> E=<exponent>, as realToDigits gives them; PRECISION -11 to 11.\n"},
    {"multiply", 2, 2, 2,
     "real48 multiply HEX HEX\n"
     "  The product's bytes, or an error for an overflow (run-time error 205).\n"},
    {"from-integer", 1, 1, 0,
     "real48 from-integer N\n"
     "  The Real48 of N, from -2147483648 to 2147483647 (always exact).\n"},
    {"from-decimal", 1, 1, 0,
     "real48 from-decimal TEXT\n"
     "  The Real48 nearest to the decimal number TEXT ([+-]digits[.digits][e[+-]digits]),\n"
     "  computed exactly and rounded to 40 bits, an exact half away from zero; below the\n"
     "  smallest value it is zero, past the largest an error.\n"},
    {"from-double", 1, 1, 0,
     "real48 from-double TEXT\n"
     "  The Real48 nearest to the IEEE double nearest to TEXT, written as for from-decimal;\n"
     "  past a double's range an error, below it a double's underflow to zero.\n"},
    {"to-double", 1, 1, 1,
     "real48 to-double HEX\n"
     "  The double the value equals (every Real48 is a double exactly), shortest form.\n"},
    {"dump", 1, 1, 0,
     "real48 dump FILE --record-size N --field OFFSET[:NAME]... [OPTION...]\n"
     "  The file (- for standard input) as fixed-size records, as CSV with a header row:\n"
     "  one row per record, each field as the shortest decimal that converts back to its\n"
     "  bytes. Streams: rows are written as records are read, in bounded memory.\n"
     "  --record-size=N      bytes in a record, 1 to 2147483647 (required)\n"
     "  --field=OFFSET[:NAME]  a Real48 at OFFSET in each record, column NAME (default\n"
     "                       offset_OFFSET); repeat for more columns (at least one)\n"
     "  --skip=BYTES         bytes before the first record (default 0)\n"
     "  --count=N            stop after N records\n"
     "  --exact              every digit of each value instead of the shortest decimal\n"
     "  --quiet              no progress display on a terminal\n"},
    {"-", 0, 0, 0,
     "real48 -\n"
     "  Batch mode: each line of standard input is a command without the leading real48\n"
     "  (write, digits, multiply, from-integer, from-decimal, from-double, to-double); each\n"
     "  gets one line of answer, a bad line one line beginning with error:. Blank lines and\n"
     "  lines beginning with # get none. Answers are written out before each wait for input.\n"},
};

// run also passes data() to std::fputs, which needs the zero byte that ends a literal.
constexpr std::string_view overview =
    "Usage: real48 COMMAND [ARGUMENT...]\n"
    "       real48 COMMAND --help\n"
    "       real48 --help | --version\n"
    "Inspect, convert and write six-byte reals. A real is its six bytes as 12\n"
    "hexadecimal digits, byte 0 first (blanks between bytes allowed).\n"
    "\n"
    "Commands:\n"
    "  show HEX...                   every view of each value\n"
    "  write HEX [WIDTH [DECIMALS]]  the field that writeReal writes\n"
    "  digits HEX PRECISION          the digits and exponent of realToDigits\n"
    "  multiply HEX HEX              the rounded product\n"
    "  from-integer N                the Real48 of an integer\n"
    "  from-decimal TEXT             the Real48 nearest to a decimal\n"
    "  from-double TEXT              the Real48 nearest to a decimal's double\n"
    "  to-double HEX                 the double a value equals\n"
    "  dump FILE OPTION...           fixed-size records of a file as CSV\n"
    "  -                             batch mode: commands from standard input\n"
    "\n"
    "A number takes at most one sign. An option's value follows it after = or as\n"
    "the next word; -- ends the options.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a value or file that could not be handled, a read or write error, or a\n"
    "     failed line in batch mode\n"
    "  2  a usage error: an unknown command or option, a missing or extra argument\n";

// The name must match in full, abbreviations are not taken. The result points into the static
// table, so it stays valid; nullptr means no such command.
const Command* findCommand(std::string_view name) {
    for (const Command& command : commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::string_view usageLine(const Command& command) { return command.help.substr(0, command.help.find('\n')); }

// Puts the argument's name and text in front of a parser's bare reason: a WIDTH of x gives "bad
// WIDTH 'x': not an integer". It does not return, which is why the callers need nothing after
// their catch.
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

// --- Options ---------------------------------------------------------------

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An option is '-' or "--" followed by a letter; any other word, such as a
// negative number (or one with two signs, which its parser then refuses),
// is an operand.
bool looksLikeOption(std::string_view word) {
    // So "--help" and "-h" are options, while "-5", "--5", "-" and the empty word are operands.
    // "--" is neither here; parseOptions looks for it itself.
    if (word.size() > 2 && word[0] == '-' && word[1] == '-') return isLetter(word[2]);
    return word.size() > 1 && word[0] == '-' && isLetter(word[1]);
}

// Splits words into options, handed to onOption as getopt_long finds them,
// and operands, which are returned in order. Options may come anywhere before
// "--"; "--name=value" and "--name value" both work.
template <typename OnOption>
void parseOptions(const Arguments& words, const option* longOptions, const char* shortOptions, OnOption onOption,
                  Arguments& operands) {
    operands.clear();
    bool any = false;
    for (std::string_view word : words) any = any || looksLikeOption(word) || word == "--";
    // Without an option or "--" every word is an operand, so the copies and the getopt_long scan
    // below are skipped. Most batch input can take this way.
    if (!any) {
        operands = words;
        return;
    }

    // getopt_long wants writable words that end in a zero byte, which views into a line do not
    // have. The copies live until this function returns.
    std::vector<std::string> storage(words.begin(), words.end());
    std::vector<char*> argv;
    // A program name takes argv[0], so argv[k] is words[k - 1]; this is the reason for each - 1
    // below.
    argv.push_back(const_cast<char*>("real48"));
    for (std::string& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    // getopt_long prints nothing itself; its errors become Failures below.
    opterr = 0;
    // A fresh scan, also when called again for the next batch line: optind 0
    // makes getopt_long forget where it was, even inside an earlier word.
    static char programName[] = "real48";
    // This scan has no words after the program name, so it ends at once and leaves only the reset
    // state. The real scan then starts at argv[1].
    static char* const nothing[] = {programName, nullptr};
    optind = 0;
    getopt_long(1, nothing, "+", longOptions, nullptr);
    optind = 1;
    while (optind < argc) {
        const std::string_view word = argv[static_cast<std::size_t>(optind)];
        if (word == "--") {
            // Everything after "--" is an operand, even "-h". The views are taken from words and
            // not from argv, whose strings end with this call.
            for (int i = optind + 1; i < argc; ++i) operands.push_back(words[static_cast<std::size_t>(i - 1)]);
            break;
        }
        if (!looksLikeOption(word)) {
            operands.push_back(words[static_cast<std::size_t>(optind - 1)]);
            ++optind;
            continue;
        }
        // getopt_long moves optind past the option and perhaps its value, so the option's own
        // place is kept for the messages.
        const int at = optind;
        int index = -1;
        // The leading + in shortOptions stops getopt_long from reordering argv, which the index
        // into words relies on. The colon after it makes a missing value come back as ':' instead
        // of '?'.
        const int c = getopt_long(argc, argv.data(), shortOptions, longOptions, &index);
        if (c == -1) break;
        if (c == '?' || c == ':') {
            const std::string_view given = words[static_cast<std::size_t>(at - 1)];
            if (c == ':') failUsage("option " + quoted(given) + " needs a value");
            // For an unknown letter optopt holds that letter, so "-hx" is reported as '-x' and not
            // as the whole word.
            if (optopt != 0 && given.substr(0, 2) != "--") {
                failUsage("unknown option " + quoted(std::string("-") + static_cast<char>(optopt)));
            }
            // The value is cut off, so "--size=5" is reported as '--size'.
            failUsage("unknown option " + quoted(given.substr(0, given.find('='))));
        }
        // optarg is null for an option without a value, and a string_view must not be made from
        // null. The view points into storage, so onOption has to copy what it wants to keep.
        onOption(c, optarg ? std::string_view(optarg) : std::string_view());
    }
    // Operands point into words, which the caller keeps.
}

// --- Commands --------------------------------------------------------------

// The characters that writeReal hands to the channel, collected.
std::string* collecting;

// Serves as the channel's transferOperation, and writtenField calls it once more itself. It
// empties the buffer into *collecting and sets the position back to 0, so that the same bytes are
// not appended twice.
std::uint16_t collect(runtime::TextChannel& channel) {
    collecting->append(channel.bufferAddress, channel.bufferPosition);
    channel.bufferPosition = 0;
    return 0;
}

// Appends the field to out without clearing it, so show can place it inside a longer text. The
// channel is set up at the first call and reused, and collecting is global, so two calls must not
// overlap.
void writtenField(std::string& out, const Real48& value, std::int16_t width, std::int16_t decimals) {
    static runtime::TextChannel channel = [] {
        runtime::TextChannel c{};
        runtime::assignChannel(c, "", 0);
        c.mode = runtime::ChannelMode::output;
        c.transferOperation = collect;
        return c;
    }();
    collecting = &out;
    // ioResult belongs to the run time and outlives a call, so a result left by an earlier one is
    // cleared first.
    runtime::ioResult = 0;
    runtime::writeReal(channel, value, width, decimals);
    // Takes over what writeReal left in the buffer.
    collect(channel);
}

// Must run after gatherHex: "write 81 00 00 00 00 00 17" is then two operands and not seven. The
// expected count reads as "2", "1 or more" or "1 to 3". The usage goes on a second line, which
// Batch::fail cuts off.
void checkCount(const Command& command, const Arguments& operands) {
    const std::size_t n = operands.size();
    if (n >= command.fewest && n <= command.most) return;
    std::string expected = command.fewest == command.most ? std::to_string(command.fewest)
                           : command.most == all          ? std::to_string(command.fewest) + " or more"
                                                          : std::to_string(command.fewest) + " to " + std::to_string(command.most);
    failUsage(std::string(command.name) + " takes " + expected + " arguments, got " + std::to_string(n) +
              "\nusage: " + std::string(usageLine(command)));
}

// A HEX argument may also come as six words of one byte each, as when a
// batch line or an unquoted argument has blanks between the bytes: the
// positions where a command expects a HEX gather them back into one.
void gatherHex(const Command& command, const Arguments& words, std::vector<std::string>& storage, Arguments& gathered) {
    auto isByte = [](std::string_view word) {
        // Setting bit 0x20 turns a capital into its small letter, so 'A' (41) and 'a' (61) pass
        // the same test.
        auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
        return word.size() == 2 && hexDigit(word[0]) && hexDigit(word[1]);
    };
    gathered.clear();
    storage.clear();
    // gathered holds views of the strings in storage. Growing the vector would move short strings,
    // whose characters lie inside the string object, and leave those views dangling, so the room
    // is taken beforehand.
    storage.reserve(words.size());
    std::size_t i = 0;
    for (std::size_t k = 0; k < command.hexCount && i < words.size(); ++k) {
        // All six words must be there and be bytes. Otherwise the single word is passed on as it
        // stands, and parseHex gives the reason if it is no value.
        bool sixBytes = i + 6 <= words.size();
        for (std::size_t j = i; sixBytes && j < i + 6; ++j) sixBytes = isByte(words[j]);
        if (!sixBytes) {
            gathered.push_back(words[i++]);
            continue;
        }
        std::string value;
        for (std::size_t j = i; j < i + 6; ++j) value += words[j];
        storage.push_back(value);
        gathered.push_back(storage.back());
        i += 6;
    }
    // Words after the HEX positions are never joined, so a WIDTH of 17 stays a word of its own
    // although it looks like a byte.
    gathered.insert(gathered.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
}

// The one answer line (without its line end) of a command that gives one.
void answer(const Command& command, const Arguments& operands, std::string& out) {
    // Comes first, because the branches index operands up to the command's fewest count without
    // looking.
    checkCount(command, operands);
    const std::string_view name = command.name;
    if (name == "write") {
        const Real48 value = hexArgument(operands[0]);
        // The bounds are those of int16_t, so the casts below lose nothing.
        const std::int64_t width = operands.size() > 1 ? integerArgument("WIDTH", operands[1], -32768, 32767) : 17;
        const std::int64_t decimals = operands.size() > 2 ? integerArgument("DECIMALS", operands[2], -32768, 32767) : -1;
        writtenField(out, value, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals));
    } else if (name == "digits") {
        const Real48 value = hexArgument(operands[0]);
        // The range is checked as 64 bits before the cast, so a large number is refused and cannot
        // wrap into a valid precision.
        const auto precision = static_cast<std::int16_t>(integerArgument("PRECISION", operands[1], -11, 11));
        const runtime::DecimalDigits digits = runtime::realToDigits(value, precision);
        out += "D=";
        out.append(digits.digits, digits.count);
        out += " E=" + std::to_string(digits.exponent);
    } else if (name == "multiply") {
        const Real48 left = hexArgument(operands[0]);
        const Real48 right = hexArgument(operands[1]);
        const runtime::PackResult product = runtime::realProduct(left, right);
        // realProduct reports an overflow through a flag; it is turned into a Failure before
        // product.value is used.
        if (product.overflow) {
            failValue("overflow: " + formatHex(left) + " times " + formatHex(right) +
                      " is too large for Real48 (run-time error 205)");
        }
        out += formatHex(product.value);
    } else if (name == "from-integer") {
        // The bounds make the cast to 32 bits exact.
        const std::int64_t n = integerArgument("N", operands[0], INT32_MIN, INT32_MAX);
        out += formatHex(runtime::realFromInteger(static_cast<std::int32_t>(n)));
    } else if (name == "from-decimal" || name == "from-double") {
        try {
            out += formatHex(name == "from-decimal" ? fromDecimal(operands[0]) : fromDoubleText(operands[0]));
        } catch (const Failure& why) {
            badArgument("TEXT", operands[0], why);
        }
    } else if (name == "to-double") {
        out += shortestDouble(toDouble(hexArgument(operands[0])));
    }
}

// The whole text is built before any of it is put out, so a bad third HEX gives an error and no
// output for the first two.
void show(const Arguments& operands, Output& out) {
    std::string text;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        const Real48 value = hexArgument(operands[i]);
        const runtime::RealParts parts = runtime::splitReal(value);
        char mantissa[16];
        // 40 bits are ten hexadecimal digits, padded with zeros. With exponent byte 0 the value is
        // zero whatever the other bytes hold, so the mantissa is shown as 0; the bytes line still
        // shows them.
        std::snprintf(mantissa, sizeof mantissa, "%010llX",
                      static_cast<unsigned long long>(value.bytes[0] == 0 ? 0 : parts.mantissa));
        char exponent[48];
        std::snprintf(exponent, sizeof exponent, "%02X (%u)%s", value.bytes[0], value.bytes[0],
                      value.bytes[0] == 0 ? ", so the value is zero" : "");
        if (i > 0) text += '\n';
        text += "bytes:    " + formatHex(value) + "\n";
        text += std::string("sign:     ") + (parts.sign ? "1 (negative)" : "0 (positive)") + "\n";
        text += std::string("exponent: ") + exponent + "\n";
        text += std::string("mantissa: ") + mantissa + "\n";
        text += "shortest: " + shortestDecimal(value) + "\n";
        text += "exact:    " + exactDecimal(value) + "\n";
        text += "double:   " + shortestDouble(toDouble(value)) + "\n";
        text += "written:  \"";
        // Appended between quotes, so that the fill blanks can be seen.
        writtenField(text, value, 17, -1);
        text += "\"\n";
    }
    out.put(text);
}

// --- Batch mode ------------------------------------------------------------

Arguments splitWords(std::string_view line, Arguments& words) {
    // The words are views into line, so they last no longer than its characters do. words is
    // cleared first and can be reused.
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of the line leave start at its end, which must not become an empty
        // word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Options of the commands that give one answer: only --help, which has no
// place in batch mode.
const option helpOnly[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

// Answers commands from standard input: run cuts the chunks it reads into lines and line answers
// one of them. A bad line becomes an error answer and the batch goes on; status_ keeps the highest
// status met, which run returns at the end.
class Batch {
public:
    explicit Batch(Output& out) : out_(out) {}

    Status run() {
        Input input(0, "standard input");
        std::vector<char> chunk(std::size_t{1} << 16);
        std::string pending;  // a line begun in an earlier chunk, never longer than lineLimit
        // True while the rest of a line that is too long is being passed over, perhaps through
        // several chunks.
        bool overlong = false;
        for (;;) {
            out_.flush();  // about to wait for input: every answer so far goes out
            const std::size_t n = input.read(chunk.data(), chunk.size());
            // read gives 0 at the end of the input, and also when a stop signal interrupts the
            // wait. Both end the batch, and a line still pending is answered below.
            if (n == 0) break;
            const char* data = chunk.data();
            const char* end = data + n;
            while (data < end) {
                // Null when the line goes on beyond this chunk; its beginning is then kept in
                // pending.
                const auto* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
                const char* stop = newline ? newline : end;
                const auto length = static_cast<std::size_t>(stop - data);
                // Tested before anything is appended, so pending stays within the limit: with 4000
                // bytes pending, 96 more are taken and 97 are too many. The line end does not
                // count, a carriage return before it does.
                if (overlong || pending.size() + length > lineLimit) {
                    overlong = true;
                    pending.clear();
                } else if (newline && pending.empty()) {
                    // A line that lies whole within the chunk is answered in place, without a
                    // copy.
                    line(std::string_view(data, length));
                } else {
                    pending.append(data, length);
                    if (newline) {
                        line(pending);
                        pending.clear();
                    }
                }
                // The error waits for the line's end, so a long line gets one answer however many
                // chunks it fills.
                if (newline && overlong) {
                    tooLong();
                    overlong = false;
                }
                data = newline ? newline + 1 : end;
            }
        }
        // A last line without a line end gets its answer too.
        if (overlong) {
            tooLong();
        } else if (!pending.empty()) {
            line(pending);
        }
        return status_;
    }

private:
    // Writes the error among the answers on standard output, in the place of the answer that the
    // line would have had, so that answers keep the order of the commands.
    void fail(Status status, std::string_view message) {
        out_.put("error: line ");
        out_.put(std::to_string(lineNumber_));
        out_.put(": ");
        out_.put(message.substr(0, message.find('\n')));  // a usage message's first line
        out_.put('\n');
        // A usage failure (2) outranks a value failure (1), and later good lines do not lower the
        // status.
        if (status > status_) status_ = status;
    }

    void tooLong() {
        // line() is not called for such a line, so it is counted here; otherwise the numbers in
        // later errors would be one too low.
        ++lineNumber_;
        fail(valueFailure, "line longer than " + std::to_string(lineLimit) + " bytes");
    }

    void line(std::string_view text) {
        // Counted before the returns below, so blank lines and # lines count and the number
        // matches the input's own lines.
        ++lineNumber_;
        // A line ending in CR LF would otherwise carry the CR into its last word.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos || text[first] == '#') return;  // no command
        splitWords(text, words_);
        try {
            // There is a first word, because a character that is no blank was found above.
            const std::string_view name = words_[0];
            const Command* command = findCommand(name);
            if (command == nullptr) failUsage("unknown command " + quoted(name));
            if (name == "show" || name == "dump" || name == "-") {
                failUsage(std::string(name) + " is not available in batch mode");
            }
            rest_.assign(words_.begin() + 1, words_.end());
            // The one known option is refused by throwing from the callback, which ends the parse
            // and lands in the catch below like any other bad line.
            parseOptions(
                rest_, helpOnly, "+:h", [](int, std::string_view) { failUsage("--help is not available in batch mode"); },
                operands_);
            gatherHex(*command, operands_, storage_, gathered_);
            answer_.clear();
            // answer_ is put out only when it is complete, so a failing command leaves its error
            // line and nothing before it.
            answer(*command, gathered_, answer_);
            answer_ += '\n';
            out_.put(answer_);
        } catch (const Failure& failure) {
            fail(failure.status(), failure.what());
        }
    }

    Output& out_;
    Status status_ = success;
    long long lineNumber_ = 0;
    // These buffers are members so that their memory serves line after line. Their views point
    // into the current line's text or storage_ and mean nothing once line() has returned.
    Arguments words_;
    Arguments rest_;
    Arguments operands_;
    Arguments gathered_;
    std::vector<std::string> storage_;
    std::string answer_;
};

// --- dump ------------------------------------------------------------------

struct Field {
    // Counted in bytes from the start of a record, from 0.
    std::int64_t offset;
    std::string name;
    // Filled as the record's bytes arrive, perhaps from two chunks; complete once the whole record
    // has been read.
    Real48 value;
};

// A CSV header cell as RFC 4180 wants it: quoted, with quotes doubled, when
// it holds a comma, a quote or a line end.
std::string csvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string cell = "\"";
    for (char c : text) {
        // A name a"b becomes the cell "a""b".
        if (c == '"') cell += '"';
        cell += c;
    }
    return cell + "\"";
}

// The first column, record, holds the row's number, which dump counts from 0.
void writeHeader(const std::vector<Field>& fields, Output& out) {
    out.put("record");
    for (const Field& field : fields) {
        out.put(',');
        out.put(csvCell(field.name));
    }
    out.put('\n');
}

// Progress of a dump on a terminal's standard error: one line rewritten in
// place a few times a second and erased at the end. Its writes are not
// checked: a progress display that cannot be shown is no failure.
class Progress {
public:
    // Draws at once when shown, so recordSize must not be 0. When not shown, totalBytes is never
    // used and may be negative, as it is for a pipe.
    Progress(bool shown, std::int64_t totalBytes, std::int64_t recordSize)
        : shown_(shown), totalBytes_(totalBytes), recordSize_(recordSize), start_(Clock::now()), last_(start_) {
        if (shown_) draw(0);
    }
    // Also runs when dump fails, so the line is gone before main prints the error to the same
    // terminal.
    ~Progress() { erase(); }

    void update(std::int64_t records) {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        // Drawing at most four times a second keeps the display from slowing the dump, which calls
        // this after each chunk.
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        draw(records);
    }

    void erase() {
        // Makes a second call harmless: dump erases before its last checks and the destructor
        // erases again.
        if (!drawn_) return;
        drawn_ = false;
        put("\r\x1b[K");
    }

private:
    using Clock = std::chrono::steady_clock;

    // With 1,000,000 of 4,000,000 records done after one second the line says 25%, 1.00 million/s
    // and (4,000,000 - 1,000,000) / 1,000,000 = 3 s left.
    void draw(std::int64_t records) {
        const std::int64_t total = totalBytes_ / recordSize_;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
        char line[160];
        int n = std::snprintf(line, sizeof line, "\rreal48 dump: %" PRId64 " of %" PRId64 " records, %d%%", records, total,
                              total > 0 ? static_cast<int>(records * 100 / total) : 100);
        // The first draw has no records yet and so no rate; leaving this part out also avoids a
        // division by zero.
        if (rate > 0) {
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.2f million/s, %.0f s left",
                               rate / 1e6, static_cast<double>(total - records) / rate);
        }
        // Clears to the end of the line, where a longer earlier text would still show.
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\x1b[K");
        put(line);
        drawn_ = true;
    }

    // Goes on after a partial write or an interrupting signal and gives up quietly on any other
    // result.
    static void put(const char* text) {
        std::size_t size = std::strlen(text);
        while (size > 0) {
            const ssize_t n = ::write(2, text, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            text += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    bool shown_;
    // Whether the line is on the screen now, whereas shown_ says whether it may be drawn at all.
    bool drawn_ = false;
    std::int64_t totalBytes_;
    std::int64_t recordSize_;
    Clock::time_point start_;
    Clock::time_point last_;
};

// A regular file at least this large shows its progress on a terminal.
constexpr std::int64_t progressThreshold = std::int64_t{64} << 20;

// Closes the file that dump opened, whichever way dump ends. Descriptors 0 to 2 are left open,
// since "-" hands in standard input. It cannot be copied, as two owners would close the same
// number twice.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ > 2) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Writes the records of a file or pipe as CSV rows. The options and field positions are checked
// before the file is opened, and a regular file's size before any row is written. Then each chunk
// is cut into records, which may begin in one chunk and end in another, and a row goes out when
// its record is complete. A pipe has no size to ask for, so a partial last record shows only at
// its end, after the rows before it.
void dump(const Arguments& words, Output& out) {
    std::int64_t recordSize = 0;
    std::int64_t skip = 0;
    // -1 means no limit; --count cannot give it, as its lowest value is 0.
    std::int64_t count = -1;
    bool exact = false;
    bool quiet = false;
    std::vector<Field> fields;
    // The numbers start above every character, so they cannot meet the 'h', '?' or ':' that
    // getopt_long returns.
    enum { recordSizeOption = 1000, fieldOption, skipOption, countOption, exactOption, quietOption };
    static const option options[] = {
        {"record-size", required_argument, nullptr, recordSizeOption},
        {"field", required_argument, nullptr, fieldOption},
        {"skip", required_argument, nullptr, skipOption},
        {"count", required_argument, nullptr, countOption},
        {"exact", no_argument, nullptr, exactOption},
        {"quiet", no_argument, nullptr, quietOption},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    Arguments operands;
    parseOptions(words, options, "+:h", [&](int option, std::string_view value) {
        switch (option) {
        case recordSizeOption:
            // The lowest accepted value is 1, so a recordSize still 0 after parsing means that the
            // option was not given.
            recordSize = integerArgument("--record-size", value, 1, INT32_MAX);
            break;
        case skipOption:
            skip = integerArgument("--skip", value, 0, INT64_MAX / 2);
            break;
        case countOption:
            count = integerArgument("--count", value, 0, INT64_MAX / 2);
            break;
        case fieldOption: {
            // The name starts after the first colon and may hold more of them: 8:a:b is column a:b
            // at offset 8. Without a colon substr takes the whole value as the offset, and 8
            // becomes column offset_8.
            const std::size_t colon = value.find(':');
            Field field{integerArgument("--field OFFSET", value.substr(0, colon), 0, INT32_MAX), "", {}};
            field.name = colon == std::string_view::npos ? "offset_" + std::to_string(field.offset)
                                                         : std::string(value.substr(colon + 1));
            fields.push_back(field);
            break;
        }
        case exactOption:
            exact = true;
            break;
        case quietOption:
            quiet = true;
            break;
        }
    }, operands);
    const Command& command = *findCommand("dump");
    checkCount(command, operands);
    if (recordSize == 0 || fields.empty()) {
        failUsage("dump needs --record-size and at least one --field\nusage: " + std::string(usageLine(command)));
    }
    for (const Field& field : fields) {
        // A Real48 takes six bytes: in records of 16 an offset of 10 is the last that fits. The
        // sum is made in 64 bits, so the largest offset cannot overflow it.
        if (field.offset + 6 > recordSize) {
            failValue("field at offset " + std::to_string(field.offset) + " does not fit in records of " +
                      std::to_string(recordSize) + " bytes");
        }
    }

    const std::string_view file = operands[0];
    const bool standardInput = file == "-";
    const std::string name = standardInput ? "standard input" : quoted(file);
    const int opened = standardInput ? 0 : ::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) failValue("cannot open " + name + ": " + reason(errno));
    // Owns the file from here on, so each failure below closes it.
    const Descriptor descriptor(opened);
    Input input(opened, name);

    // A regular file's size decides a partial last record before any row.
    struct stat status {};
    // Stays -1 for a pipe or a device, which is below progressThreshold, so these show no
    // progress.
    std::int64_t regularSize = -1;
    const bool regular = fstat(opened, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        // Standard input may be a file that was partly read before the tool started. Sizes and
        // offsets then count from the present position, not from the file's beginning.
        const off_t here = lseek(opened, 0, SEEK_CUR);
        regularSize = static_cast<std::int64_t>(status.st_size) - (here > 0 ? here : 0);
        if (skip > regularSize) {
            failValue(name + " has " + std::to_string(regularSize) + " bytes, fewer than --skip " + std::to_string(skip));
        }
        // With 1000 bytes, --skip=4 and records of 100, 996 % 100 leaves a partial record of 96
        // bytes at offset 904. It is refused even when --count would stop before it.
        const std::int64_t remainder = (regularSize - skip) % recordSize;
        if (remainder != 0) {
            failValue(name + ": partial record of " + std::to_string(remainder) + " bytes at offset " +
                      std::to_string(regularSize - remainder) + " (records of " + std::to_string(recordSize) +
                      " bytes from offset " + std::to_string(skip) + ")");
        }
    }

    // Rows on the same terminal would mix with the progress line, so it is shown only when
    // standard output goes elsewhere.
    const bool progressShown = !quiet && regularSize >= progressThreshold && isatty(2) && !isatty(1);
    Progress progress(progressShown, regularSize - skip, recordSize);
    std::vector<char> chunk(std::size_t{1} << 18);
    std::int64_t toSkip = skip;
    std::int64_t records = 0;
    std::int64_t position = 0;  // within the current record
    bool headerWritten = false;
    while (count < 0 || records < count) {
        if (!regular) out.flush();  // about to wait for input: the rows so far go out
        const std::size_t n = input.read(chunk.data(), chunk.size());
        if (!headerWritten) {
            // After the first read, so that an input that cannot be read gives no header.
            headerWritten = true;
            writeHeader(fields, out);
        }
        if (n == 0) break;
        const char* data = chunk.data();
        const char* end = data + n;
        if (toSkip > 0) {
            // The skipped bytes are read and dropped, which works for a pipe as well. A chunk may
            // be dropped whole; the record loop below then has nothing to do.
            const std::int64_t skipped = std::min<std::int64_t>(toSkip, end - data);
            data += skipped;
            toSkip -= skipped;
        }
        while (data < end && (count < 0 || records < count)) {
            // Up to the end of the record or of the chunk, whichever comes first.
            const std::int64_t take = std::min<std::int64_t>(end - data, recordSize - position);
            // The bytes [position, position + take) of the record: copy what
            // falls inside each field.
            for (Field& field : fields) {
                // Take a field at offset 6 in records of 16 when a chunk ends after 8 bytes: bytes
                // 6 and 7 go to value.bytes[0] and [1]. The next piece has position 8, so from is
                // 8 and to is 12, and four bytes go to value.bytes[2] onward. A field outside the
                // piece has from >= to and is left alone.
                const std::int64_t from = std::max(field.offset, position);
                const std::int64_t to = std::min(field.offset + 6, position + take);
                if (from < to) {
                    std::memcpy(field.value.bytes + (from - field.offset), data + (from - position),
                                static_cast<std::size_t>(to - from));
                }
            }
            data += take;
            position += take;
            // The chunk is used up in the middle of a record; position carries over, and the
            // fields keep the bytes they have.
            if (position < recordSize) break;
            position = 0;
            // The number is written straight into the output buffer and commit then counts the
            // bytes used. An int64_t needs at most 20 characters.
            char* row = out.room(24);
            const std::size_t numberLength = static_cast<std::size_t>(std::to_chars(row, row + 24, records).ptr - row);
            out.commit(numberLength);
            for (const Field& field : fields) {
                if (exact) {
                    out.put(',');
                    out.put(exactDecimal(field.value));
                } else {
                    // One place more than the decimal needs, for the comma, so that both are
                    // committed together.
                    char* cell = out.room(shortestDecimalRoom + 1);
                    cell[0] = ',';
                    out.commit(1 + shortestDecimal(field.value, cell + 1));
                }
            }
            out.put('\n');
            // Raised after the row is written, so the first row is record 0.
            ++records;
        }
        progress.update(records);
    }
    if (!headerWritten) writeHeader(fields, out);  // --count 0
    // Done before the checks below, whose messages go to the same terminal.
    progress.erase();
    if (toSkip > 0) {
        failValue(name + " has " + std::to_string(skip - toSkip) + " bytes, fewer than --skip " + std::to_string(skip));
    }
    // The input ended inside a record. Its offset is the skipped bytes plus the whole records:
    // with --skip=4 and 9 records of 100 it is 904. Rows already written stay in the output.
    if (position != 0) {
        failValue(name + ": partial record of " + std::to_string(position) + " bytes at offset " +
                  std::to_string(skip + records * recordSize) + " (records of " + std::to_string(recordSize) +
                  " bytes from offset " + std::to_string(skip) + ")");
    }
}

// --- main ------------------------------------------------------------------

// The command being run, for the prefix of its error messages.
std::string_view running;

// Carries out one command line and returns its exit status; failures are thrown to main, which
// words them. Results go through out, so that main can check that they were written.
Status run(int argc, char** argv, Output& out) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(overview.data(), stderr);
        // A call without a command is a usage error, so the overview goes to standard error and
        // standard output stays empty, unlike for --help.
        return usageFailure;
    }
    const std::string_view first = words[0];
    if (first == "--help" || first == "-h") {
        out.put(overview);
        return success;
    }
    if (first == "--version") {
        out.put("real48 " REAL48_VERSION "\n");
        return success;
    }
    const Command* command = findCommand(first);
    if (command == nullptr) failUsage("unknown command " + quoted(first) + "\n" + std::string(overview));
    // Set once the name is known, so an unknown command is reported under plain "real48". The view
    // points into the static table and is still good when main uses it.
    running = command->name;
    const std::vector<std::string_view> rest(words.begin() + 1, words.end());
    if (command->name == "dump") {
        // Looked for before dump parses anything, so --help works without the required options.
        // After "--" the word is an operand and may name a file.
        for (std::string_view word : rest) {
            if (word == "--") break;
            if (word == "--help" || word == "-h") {
                out.put(command->help);
                return success;
            }
        }
        dump(rest, out);
        return success;
    }
    bool help = false;
    Arguments operands;
    // Only noted here and acted on after the parse, but before the operands are counted: "multiply
    // --help" prints its help and does not complain of missing values.
    parseOptions(rest, helpOnly, "+:h", [&](int, std::string_view) { help = true; }, operands);
    if (help) {
        out.put(command->help);
        return success;
    }
    if (command->name == "-") {
        checkCount(*command, operands);
        return Batch(out).run();
    }
    std::vector<std::string> storage;
    Arguments gathered;
    gatherHex(*command, operands, storage, gathered);
    // show writes several lines for each value and checks its own count, so it does not go through
    // answer.
    if (command->name == "show") {
        checkCount(*command, gathered);
        show(gathered, out);
        return success;
    }
    std::string text;
    // Nothing is put out until the answer is complete, so a failure leaves standard output empty.
    answer(*command, gathered, text);
    text += '\n';
    out.put(text);
    return success;
}

void complain(std::string_view prefix, const char* message) {
    // The precision gives the prefix's length, as a string_view need not end in a zero byte.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(prefix.size()), prefix.data(), message);
}

std::string prefix() { return running.empty() ? "real48" : "real48 " + std::string(running); }

}  // namespace

// Turns what run throws into one message on standard error and an exit status. Output written
// before a failure is still sent by the close at the end, so a dump that fails late keeps its
// finished rows.
int main(int argc, char** argv) {
    Output out(1);
    int status = success;
    try {
        status = run(argc, argv, out);
    } catch (const WriteError& failure) {
        complain("real48", failure.what());
        // Returns without closing out: the output has already failed, and a second attempt could
        // only repeat the message.
        return valueFailure;
    } catch (const Failure& failure) {
        complain(prefix(), failure.what());
        status = failure.status();
    } catch (const std::bad_alloc&) {
        complain(prefix(), "out of memory");
        status = valueFailure;
    } catch (const std::exception& failure) {
        complain(prefix(), failure.what());
        status = valueFailure;
    } catch (...) {
        complain(prefix(), "unexpected failure");
        status = valueFailure;
    }
    try {
        // Sends what is still buffered. A disk that fills up shows only here for a short output,
        // so a failure replaces even a status of success.
        out.close();
    } catch (const WriteError& failure) {
        complain("real48", failure.what());
        return valueFailure;
    }
    return status;
}

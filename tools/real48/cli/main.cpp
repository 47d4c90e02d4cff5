// real48: inspect, convert and write the six-byte reals, and read them out of
// data files. Built on the run time's own arithmetic and writer, so that it
// can never disagree with them.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/io.h"
#include "failures/failure.h"
#include "failures/text.h"
#include "numbers/convert.h"
#include "numbers/shortest.h"
#include "records/columns.h"
#include "records/records_text.h"
#include "runtime/frame.h"
#include "runtime/internal/real48_arithmetic.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

#ifndef REAL48_VERSION
#define REAL48_VERSION "unknown"
#endif

using namespace real48tool;

namespace {

using Arguments = std::vector<std::string_view>;

// A line of batch input longer than this is one error answer.
constexpr std::size_t lineLimit = 4096;

struct Command {
    std::string_view name;
    std::size_t fewest;  // operands, after the bytes of a HEX are gathered
    std::size_t most;
    std::size_t hexCount;  // leading operands that are HEX values (show: all)
    std::string_view help;
};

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
     "real48 dump FILE (--layout LAYOUT | --record-size N --column TYPE@OFFSET[:NAME]...) [OPTION...]\n"
     "  The file (- for standard input) as fixed-size records: a row per record, a cell per\n"
     "  column, as CSV with a header row or as JSON Lines. Streams: rows are written as\n"
     "  records are read, in bounded memory.\n"
     "  --layout=NAME:TYPE,...  columns packed in order from the start of each record; the\n"
     "                       record size defaults to their sum\n"
     "  --column=TYPE@OFFSET[:NAME]  a column of TYPE at OFFSET (default name offset_OFFSET)\n"
     "  --field=OFFSET[:NAME]  a real48 column at OFFSET\n"
     "  --record-size=N      bytes in a record, 1 to 2147483647; more than the columns\n"
     "                       cover leaves the rest unnamed\n"
     "  --skip=BYTES         bytes before the first record (default 0), passed by a seek\n"
     "                       where the input allows\n"
     "  --count=N            stop after N records\n"
     "  --format=FORMAT      csv (default, RFC 4180) or jsonl (an object per record)\n"
     "  --encoding=PAGE      text columns' code page: cp437 (default), cp850, latin1, utf-8\n"
     "  --exact              every digit of each real48 instead of the shortest decimal\n"
     "  --quiet              no progress display on a terminal\n"
     "  Types, little-endian: real48; i8 u8 i16 u16 i32 u32 i64; f32 f64 f80; bool; char;\n"
     "  string[N] (a length byte and N bytes); chars[N] (N bytes); hex[N] (N bytes in hex).\n"
     "  A cell that cannot be decoded is reported, left empty, and the status is 1.\n"
     "  Example: real48 dump items.dat --skip 4 --layout id:u16,name:string[20],price:real48 \\\n"
     "             --record-size 32\n"},
    {"load", 1, 1, 0,
     "real48 load FILE (--layout LAYOUT | --record-size N --column TYPE@OFFSET[:NAME]...) -o OUT [OPTION...]\n"
     "  The way back from dump: each row of FILE (- for standard input) becomes a record of\n"
     "  OUT, each cell converted exactly into its column's bytes. The header names the\n"
     "  columns; other header columns are ignored. OUT is replaced only when every row\n"
     "  has converted; a failed load leaves it as it was.\n"
     "  -o, --output=OUT     the file written (required; - for standard output); a link is\n"
     "                       followed, a FIFO written into, a directory or device refused\n"
     "  --template=ORIGINAL  each row edits the original's record its record cell names\n"
     "                       (without that column, rows in order); bytes no column covers\n"
     "                       stay, and so does a cell equal to the original's value, or\n"
     "                       empty where the original's field has no text: dump, then load\n"
     "                       --template gives the file back byte for byte, sorted or not.\n"
     "                       A row for every record, each once, unless:\n"
     "  --keep-other-records the records no row names stay as they are\n"
     "  --drop-other-records the records no row names are left out (rows in record order)\n"
     "  --break-hard-links   replace OUT though other names link to it (they keep the old)\n"
     "  --quiet              no progress display on a terminal\n"
     "  --layout, --column, --field, --record-size, --skip, --format, --encoding as for dump\n"
     "  Example: real48 load items.csv --skip 4 --layout id:u16,name:string[20],price:real48 \\\n"
     "             --record-size 32 --template items.dat -o items.dat\n"},
    {"-", 0, 0, 0,
     "real48 -\n"
     "  Batch mode: each line of standard input is a command without the leading real48\n"
     "  (write, digits, multiply, from-integer, from-decimal, from-double, to-double); each\n"
     "  gets one line of answer, a bad line one line beginning with error:. Blank lines and\n"
     "  lines beginning with # get none. Answers are written out before each wait for input.\n"},
};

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
    "  dump FILE OPTION...           fixed-size records of a file as CSV or JSON Lines\n"
    "  load FILE OPTION...           rows of CSV or JSON Lines back into records\n"
    "  -                             batch mode: commands from standard input\n"
    "\n"
    "A number takes at most one sign. An option's value follows it after = or as\n"
    "the next word; -- ends the options. A long option may be abbreviated to any\n"
    "prefix that names only it, before a command as after one.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a value, file or cell that could not be handled, a read or write error,\n"
    "     or a failed line in batch mode\n"
    "  2  a usage error: an unknown command or option, a missing or extra argument\n";

const Command* findCommand(std::string_view name) {
    for (const Command& command : commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::string_view usageLine(const Command& command) { return command.help.substr(0, command.help.find('\n')); }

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
    if (!any) {
        operands = words;
        return;
    }

    std::vector<std::string> storage(words.begin(), words.end());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("real48"));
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
        if (!looksLikeOption(word)) {
            operands.push_back(words[static_cast<std::size_t>(optind - 1)]);
            ++optind;
            continue;
        }
        const int at = optind;
        int index = -1;
        const int c = getopt_long(argc, argv.data(), shortOptions, longOptions, &index);
        if (c == -1) break;
        if (c == '?' || c == ':') {
            const std::string_view given = words[static_cast<std::size_t>(at - 1)];
            if (c == ':') failUsage("option " + quoted(given) + " needs a value");
            if (optopt != 0 && given.substr(0, 2) != "--") {
                failUsage("unknown option " + quoted(std::string("-") + static_cast<char>(optopt)));
            }
            const std::string_view name = given.substr(0, given.find('='));
            // A prefix of several long options names none of them.
            std::string candidates;
            std::size_t count = 0;
            for (const option* o = longOptions; o->name != nullptr; ++o) {
                if (name.size() > 2 && std::string_view(o->name).starts_with(name.substr(2))) {
                    candidates += (count++ == 0 ? "" : ", ") + std::string("--") + o->name;
                }
            }
            if (count > 1) failUsage("ambiguous option " + quoted(name) + ": " + candidates);
            failUsage("unknown option " + quoted(name));
        }
        onOption(c, optarg ? std::string_view(optarg) : std::string_view());
    }
    // Operands point into words, which the caller keeps.
}

// The command being run, for the prefix of its error messages.
std::string_view running;

void complain(std::string_view prefix, const char* message) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(prefix.size()), prefix.data(), message);
}

std::string prefix() { return running.empty() ? "real48" : "real48 " + std::string(running); }

// --- Commands --------------------------------------------------------------

// The characters that writeReal hands to the channel, collected.
std::string* collecting;

std::uint16_t collect(runtime::TextChannel& channel) {
    collecting->append(channel.bufferAddress, channel.bufferPosition);
    channel.bufferPosition = 0;
    return 0;
}

void writtenField(std::string& out, const Real48& value, std::int16_t width, std::int16_t decimals) {
    static runtime::TextChannel channel = [] {
        runtime::TextChannel c{};
        runtime::assignChannel(c, "", 0);
        c.mode = runtime::ChannelMode::output;
        c.transferOperation = collect;
        return c;
    }();
    collecting = &out;
    runtime::ioResult = 0;
    runtime::writeReal(channel, value, width, decimals);
    collect(channel);
}

void checkCount(const Command& command, const Arguments& operands) {
    const std::size_t n = operands.size();
    if (n >= command.fewest && n <= command.most) return;
    std::string expected = command.fewest == command.most ? std::to_string(command.fewest)
                           : command.most == all
                               ? std::to_string(command.fewest) + " or more"
                               : std::to_string(command.fewest) + " to " + std::to_string(command.most);
    expected += command.fewest == 1 && command.most == 1 ? " argument" : " arguments";
    failUsage(std::string(command.name) + " takes " + expected + ", got " + std::to_string(n) +
              "\nusage: " + std::string(usageLine(command)));
}

// A HEX argument may also come as six words of one byte each, as when a
// batch line or an unquoted argument has blanks between the bytes: the
// positions where a command expects a HEX gather them back into one.
void gatherHex(const Command& command, const Arguments& words, std::vector<std::string>& storage, Arguments& gathered) {
    auto isByte = [](std::string_view word) {
        auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
        return word.size() == 2 && hexDigit(word[0]) && hexDigit(word[1]);
    };
    gathered.clear();
    storage.clear();
    storage.reserve(words.size());
    std::size_t i = 0;
    for (std::size_t k = 0; k < command.hexCount && i < words.size(); ++k) {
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
    gathered.insert(gathered.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
}

// The one answer line (without its line end) of a command that gives one.
void answer(const Command& command, const Arguments& operands, std::string& out) {
    checkCount(command, operands);
    const std::string_view name = command.name;
    if (name == "write") {
        const Real48 value = hexArgument(operands[0]);
        const std::int64_t width = operands.size() > 1 ? integerArgument("WIDTH", operands[1], -32768, 32767) : 17;
        const std::int64_t decimals =
            operands.size() > 2 ? integerArgument("DECIMALS", operands[2], -32768, 32767) : -1;
        writtenField(out, value, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals));
    } else if (name == "digits") {
        const Real48 value = hexArgument(operands[0]);
        const auto precision = static_cast<std::int16_t>(integerArgument("PRECISION", operands[1], -11, 11));
        const runtime::DecimalDigits digits = runtime::realToDigits(value, precision);
        out += "D=";
        out.append(digits.digits, digits.count);
        out += " E=" + std::to_string(digits.exponent);
    } else if (name == "multiply") {
        const Real48 left = hexArgument(operands[0]);
        const Real48 right = hexArgument(operands[1]);
        const std::optional<Real48> result = product(left, right);
        if (!result) {
            failValue("overflow: " + formatHex(left) + " times " + formatHex(right) +
                      " is too large for Real48 (run-time error 205)");
        }
        out += formatHex(*result);
    } else if (name == "from-integer") {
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

// Each good value is shown; a bad one is reported in its place and makes
// the status 1 at the end.
Status show(const Arguments& operands, Output& out) {
    Status status = success;
    bool first = true;
    for (const std::string_view operand : operands) {
        Real48 value;
        try {
            value = hexArgument(operand);
        } catch (const Failure& failure) {
            out.flush();  // the values before it come first
            complain(prefix(), failure.what());
            status = failure.status();
            continue;
        }
        const runtime::RealParts parts = runtime::splitReal(value);
        char mantissa[16];
        std::snprintf(mantissa, sizeof mantissa, "%010llX",
                      static_cast<unsigned long long>(value.bytes[0] == 0 ? 0 : parts.mantissa));
        char exponent[48];
        std::snprintf(exponent, sizeof exponent, "%02X (%u)%s", value.bytes[0], value.bytes[0],
                      value.bytes[0] == 0 ? ", so the value is zero" : "");
        std::string text;
        if (!first) text += '\n';
        first = false;
        text += "bytes:    " + formatHex(value) + "\n";
        text += std::string("sign:     ") + (parts.sign ? "1 (negative)" : "0 (positive)") + "\n";
        text += std::string("exponent: ") + exponent + "\n";
        text += std::string("mantissa: ") + mantissa + "\n";
        text += "shortest: " + shortestDecimal(value) + "\n";
        text += "exact:    " + exactDecimal(value) + "\n";
        text += "double:   " + shortestDouble(toDouble(value)) + "\n";
        text += "written:  \"";
        writtenField(text, value, 17, -1);
        text += "\"\n";
        out.put(text);
    }
    return status;
}

// --- Batch mode ------------------------------------------------------------

Arguments splitWords(std::string_view line, Arguments& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Options of the commands that give one answer: only --help, which has no
// place in batch mode.
const option helpOnly[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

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
        const bool help = given == "-h" || (given.size() > 2 && given.substr(0, 2) == "--" &&
                                            std::string_view("--help").substr(0, given.size()) == given);
        if (help) failUsage("--help is not available in batch mode");
        failUsage("unknown option " + quoted(given.substr(0, 2) == "--" ? given : word.substr(0, 2)));
    }
}

class Batch {
   public:
    explicit Batch(Output& out) : out_(out) {}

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
                if (overlong || pending.size() + length > lineLimit) {
                    overlong = true;
                    pending.clear();
                } else if (newline && pending.empty()) {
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
        if (status > status_) status_ = status;
    }

    void tooLong() {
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
            const std::string_view name = words_[0];
            const Command* command = findCommand(name);
            if (command == nullptr) failUsage("unknown command " + quoted(name));
            if (name == "show" || name == "dump" || name == "load" || name == "-") {
                failUsage(std::string(name) + " is not available in batch mode");
            }
            batchOperands(Arguments(words_.begin() + 1, words_.end()), operands_);
            gatherHex(*command, operands_, storage_, gathered_);
            answer_.clear();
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
    Arguments words_;
    Arguments operands_;
    Arguments gathered_;
    std::vector<std::string> storage_;
    std::string answer_;
};

// --- dump and load -----------------------------------------------------------

// The handler of the stop signals of a dump or a load: the command stops
// where its output is whole, tidies up and then ends by the same signal.
extern "C" void recordStop(int signal) { stopSignal = signal; }

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Takes the stop signals for the life of a command.
class StopOnSignal {
   public:
    StopOnSignal() {
        struct sigaction action {};
        action.sa_handler = recordStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no restart: a blocked read returns to look at the signal
        // A signal ignored when the tool started (nohup, trap '' INT) stays ignored.
        for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
            sigaction(stopSignals[i], nullptr, &saved_[i]);
            if (saved_[i].sa_handler != SIG_IGN) sigaction(stopSignals[i], &action, nullptr);
        }
    }
    ~StopOnSignal() {
        for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
            if (saved_[i].sa_handler != SIG_IGN) sigaction(stopSignals[i], &saved_[i], nullptr);
        }
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    static bool stopped() { return stopSignal != 0; }

    // Ends the process by the signal that came, as it would have without a handler.
    [[noreturn]] static void end() {
        const int signal = stopSignal;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signal);
        std::_Exit(128 + signal);
    }

   private:
    struct sigaction saved_[std::size(stopSignals)];
};

// The options that dump and load share: the record and its columns, the
// text's code page and the rows' format.
struct RecordOptions {
    std::int64_t recordSize = 0;
    std::int64_t skip = 0;
    std::vector<Column> columns;
    std::int64_t layoutSize = 0;
    CellStyle style;
    RecordFormat format = RecordFormat::csv;
    bool help = false;
};

enum RecordOption {
    recordSizeOption = 1000,
    fieldOption,
    columnOption,
    layoutOption,
    skipOption,
    encodingOption,
    formatOption,
    countOption,
    exactOption,
    quietOption,
    templateOption,
    keepOption,
    dropOption,
    breakLinksOption,
    outputOption = 'o',
};

#define RECORD_OPTIONS                                                                                                 \
    {"record-size", required_argument, nullptr, recordSizeOption}, {"field", required_argument, nullptr, fieldOption}, \
        {"column", required_argument, nullptr, columnOption}, {"layout", required_argument, nullptr, layoutOption},    \
        {"skip", required_argument, nullptr, skipOption}, {"encoding", required_argument, nullptr, encodingOption},    \
        {"format", required_argument, nullptr, formatOption}, {                                                        \
        "help", no_argument, nullptr, 'h'                                                                              \
    }

// Takes one of the shared options; false for any other.
bool recordOption(int option, std::string_view value, RecordOptions& options) {
    switch (option) {
        case 'h': options.help = true; return true;
        case recordSizeOption: options.recordSize = integerArgument("--record-size", value, 1, INT32_MAX); return true;
        case skipOption: options.skip = integerArgument("--skip", value, 0, INT64_MAX / 2); return true;
        case fieldOption: {
            const std::size_t colon = value.find(':');
            Column column{ColumnType::real48, 0,
                          integerArgument("--field OFFSET", value.substr(0, colon), 0, INT32_MAX), ""};
            column.name = colon == std::string_view::npos ? "offset_" + std::to_string(column.offset)
                                                          : std::string(value.substr(colon + 1));
            options.columns.push_back(std::move(column));
            return true;
        }
        case columnOption: options.columns.push_back(parseColumn(value)); return true;
        case layoutOption: {
            if (options.layoutSize != 0) failUsage("--layout given twice");
            std::vector<Column> layout = parseLayout(value);
            options.layoutSize = layout.back().offset + static_cast<std::int64_t>(layout.back().size());
            options.columns.insert(options.columns.end(), layout.begin(), layout.end());
            return true;
        }
        case encodingOption: {
            const std::optional<Encoding> encoding = encodingByName(value);
            if (!encoding) failUsage("unknown --encoding " + quoted(value) + " (cp437, cp850, latin1, utf-8)");
            options.style.encoding = *encoding;
            return true;
        }
        case formatOption:
            if (value == "csv") {
                options.format = RecordFormat::csv;
            } else if (value == "jsonl") {
                options.format = RecordFormat::jsonl;
            } else {
                failUsage("unknown --format " + quoted(value) + " (csv, jsonl)");
            }
            return true;
        default: return false;
    }
}

// After the options: the record size (the layout's when none is given), and
// every column inside the record.
void finishRecordOptions(const Command& command, RecordOptions& options) {
    if (options.recordSize == 0) options.recordSize = options.layoutSize;
    if (options.recordSize == 0 || options.columns.empty()) {
        failUsage(std::string(command.name) +
                  " needs --layout, or --record-size and at least one --column or --field\nusage: " +
                  std::string(usageLine(command)));
    }
    checkColumns(options.columns);
    for (const Column& column : options.columns) {
        if (column.offset + static_cast<std::int64_t>(column.size()) > options.recordSize) {
            failUsage("column " + quotedWhole(column.name) + " (" + typeName(column) + ", " +
                      std::to_string(column.size()) + " bytes at offset " + std::to_string(column.offset) +
                      ") does not fit in records of " + std::to_string(options.recordSize) + " bytes");
        }
    }
}

// True when the command's help was asked for and has been shown; otherwise
// checks its operands and options.
bool helpOrCheck(const Command& command, const Arguments& operands, RecordOptions& options, Output& out) {
    if (options.help) {
        out.put(command.help);
        return true;
    }
    checkCount(command, operands);
    finishRecordOptions(command, options);
    return false;
}

void writeHeader(const std::vector<Column>& columns, Output& out) {
    std::string header = "record";
    for (const Column& column : columns) {
        header += ',';
        appendCsvCell(column.name, header);
    }
    header += '\n';
    out.put(header);
}

// Progress of a dump or a load on a terminal's standard error: one line
// rewritten in place a few times a second and erased at the end, counting
// records (dump) or bytes of rows read (load). Its writes are not checked: a
// progress display that cannot be shown is no failure.
class Progress {
   public:
    Progress(std::string_view command, const char* unit, bool shown, std::int64_t total)
        : command_(command), unit_(unit), shown_(shown), total_(total), start_(Clock::now()), last_(start_) {
        if (shown_) draw(0);
    }
    ~Progress() { erase(); }

    void update(std::int64_t records) {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        draw(records);
    }

    void erase() {
        if (!drawn_) return;
        drawn_ = false;
        put("\r\x1b[K");
    }

   private:
    using Clock = std::chrono::steady_clock;

    void draw(std::int64_t records) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
        char line[160];
        int n = std::snprintf(line, sizeof line, "\rreal48 %.*s: %" PRId64 " of %" PRId64 " %s, %d%%",
                              static_cast<int>(command_.size()), command_.data(), records, total_, unit_,
                              total_ > 0 ? static_cast<int>(records * 100 / total_) : 100);
        if (rate > 0) {
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.2f million/s, %.0f s left",
                               rate / 1e6, static_cast<double>(total_ - records) / rate);
        }
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\x1b[K");
        put(line);
        drawn_ = true;
    }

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

    std::string_view command_;
    const char* unit_;
    bool shown_;
    bool drawn_ = false;
    std::int64_t total_;
    Clock::time_point start_;
    Clock::time_point last_;
};

// A regular file at least this large shows its progress on a terminal (the
// records of a dump, the rows of a load).
constexpr std::int64_t progressThreshold = std::int64_t{64} << 20;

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

// One record's row: its cells laid out as CSV or as one JSON object.
class RowWriter {
   public:
    RowWriter(const RecordOptions& options, std::string_view file) : options_(options), file_(file) {
        for (const Column& column : options.columns) {
            std::string key = ",";
            appendJsonString(column.name, key);
            key += ':';
            keys_.push_back(std::move(key));
        }
    }

    // cells[i] points at the bytes of column i.
    void write(std::int64_t record, const unsigned char* const* cells, Output& out) {
        row_.clear();
        const bool json = options_.format == RecordFormat::jsonl;
        if (json) row_ += "{\"record\":";
        char number[24];
        row_.append(number, std::to_chars(number, number + sizeof number, record).ptr);
        for (std::size_t i = 0; i < options_.columns.size(); ++i) {
            const Column& column = options_.columns[i];
            if (json) {
                row_ += keys_[i];
            } else {
                row_ += ',';
            }
            // Straight into the row; a text is taken back out to be quoted or escaped.
            const std::size_t start = row_.size();
            const CellText text = appendCell(column, cells[i], options_.style, row_);
            if (!text.error.empty()) {
                failed_ = true;
                report(record, column, text.error);
                row_.resize(start);
                if (json) row_ += "null";
            } else if (text.quoted) {
                cell_.assign(row_, start);
                row_.resize(start);
                if (json) {
                    appendJsonString(cell_, row_);
                } else {
                    appendCsvCell(cell_, row_);
                }
            }
        }
        row_ += json ? "}\n" : "\n";
        out.put(row_);
    }

    bool failed() const { return failed_; }
    void beforeReport(Progress* progress) { progress_ = progress; }

   private:
    void report(std::int64_t record, const Column& column, const std::string& why) {
        if (progress_ != nullptr) progress_->erase();
        const std::string line = "real48 dump: " + std::string(file_) + ": record " + std::to_string(record) +
                                 ", column " + quotedWhole(column.name) + ": " + why + "\n";
        std::fputs(line.c_str(), stderr);
    }

    const RecordOptions& options_;
    std::string_view file_;
    std::vector<std::string> keys_;
    std::string row_;
    std::string cell_;
    bool failed_ = false;
    Progress* progress_ = nullptr;
};

[[noreturn]] void failShorterThanSkip(const std::string& name, std::int64_t size, std::int64_t skip) {
    failValue(name + " has " + std::to_string(size) + " bytes, fewer than --skip " + std::to_string(skip));
}

[[noreturn]] void failPartialRecord(const std::string& name, std::int64_t part, std::int64_t offset,
                                    const RecordOptions& options) {
    failValue(name + ": partial record of " + std::to_string(part) + " bytes at offset " + std::to_string(offset) +
              " (records of " + std::to_string(options.recordSize) + " bytes from offset " +
              std::to_string(options.skip) + ")");
}

// The records in size bytes of a file after --skip; a file shorter than
// the skip, or one that ends inside a record, is refused.
std::int64_t wholeRecords(const std::string& name, std::int64_t size, const RecordOptions& options) {
    if (size < options.skip) failShorterThanSkip(name, size, options.skip);
    const std::int64_t remainder = (size - options.skip) % options.recordSize;
    if (remainder != 0) failPartialRecord(name, remainder, size - remainder, options);
    return (size - options.skip) / options.recordSize;
}

// Moves an input forward by count bytes; false when it cannot seek, as a
// pipe or a terminal cannot.
bool seekForward(int descriptor, std::int64_t count) {
    return count == 0 || lseek(descriptor, static_cast<off_t>(count), SEEK_CUR) != static_cast<off_t>(-1);
}

Status dump(const Arguments& words, Output& out) {
    RecordOptions options;
    std::int64_t count = -1;
    bool quiet = false;
    static const option longOptions[] = {
        RECORD_OPTIONS,
        {"count", required_argument, nullptr, countOption},
        {"exact", no_argument, nullptr, exactOption},
        {"quiet", no_argument, nullptr, quietOption},
        {nullptr, 0, nullptr, 0},
    };
    Arguments operands;
    parseOptions(
        words, longOptions, "+:h",
        [&](int option, std::string_view value) {
            if (recordOption(option, value, options)) return;
            switch (option) {
                case countOption: count = integerArgument("--count", value, 0, INT64_MAX / 2); break;
                case exactOption: options.style.exact = true; break;
                case quietOption: quiet = true; break;
            }
        },
        operands);
    const Command& command = *findCommand("dump");
    if (helpOrCheck(command, operands, options, out)) return success;
    const std::int64_t recordSize = options.recordSize;
    const std::int64_t skip = options.skip;

    const std::string_view file = operands[0];
    const bool standardInput = file == "-";
    const std::string name = standardInput ? "standard input" : quotedWhole(file);
    const int opened = standardInput ? 0 : ::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) failValue("cannot open " + name + ": " + reason(errno));
    const Descriptor descriptor(opened);
    Input input(opened, name);

    // A regular file's size decides a partial last record before any row.
    struct stat status {};
    std::int64_t regularSize = -1;
    const bool regular = fstat(opened, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        const off_t here = lseek(opened, 0, SEEK_CUR);
        regularSize = static_cast<std::int64_t>(status.st_size) - (here > 0 ? here : 0);
        wholeRecords(name, regularSize, options);
    }
    // Skipped bytes are passed by a seek where the input allows one (a file
    // or a disk), read through where not (a pipe, a terminal, a device
    // whose seek means nothing).
    const bool seekable = regular || S_ISBLK(status.st_mode);
    std::int64_t toSkip = seekable && seekForward(opened, skip) ? 0 : skip;

    const StopOnSignal stopOnSignal;
    const bool progressShown = !quiet && regularSize >= progressThreshold && isatty(2) && !isatty(1);
    const std::int64_t inFile = (regularSize - skip) / recordSize;
    Progress progress("dump", "records", progressShown, count >= 0 && count < inFile ? count : inFile);
    RowWriter rows(options, name);
    rows.beforeReport(&progress);

    const std::size_t columnCount = options.columns.size();
    // A record that straddles two reads is gathered column by column.
    std::vector<std::vector<unsigned char>> gathered(columnCount);
    for (std::size_t i = 0; i < columnCount; ++i) gathered[i].resize(options.columns[i].size());
    std::vector<const unsigned char*> cells(columnCount);

    std::vector<char> chunk(std::size_t{1} << 18);
    std::int64_t records = 0;
    std::int64_t position = 0;  // within the current record
    bool headerWritten = false;
    while ((count < 0 || records < count) && !StopOnSignal::stopped()) {
        if (!regular) out.flush();  // about to wait for input: the rows so far go out
        const std::size_t n = input.read(chunk.data(), chunk.size());
        if (StopOnSignal::stopped()) break;
        if (!headerWritten) {
            // After the first read, so that an input that cannot be read gives no header.
            headerWritten = true;
            if (options.format == RecordFormat::csv) writeHeader(options.columns, out);
        }
        if (n == 0) break;
        const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
        const unsigned char* end = data + n;
        if (toSkip > 0) {
            const std::int64_t skipped = std::min<std::int64_t>(toSkip, end - data);
            data += skipped;
            toSkip -= skipped;
        }
        while (data < end && (count < 0 || records < count) && !StopOnSignal::stopped()) {
            if (position == 0 && end - data >= recordSize) {
                // The whole record is in this read: its cells are read where they are.
                for (std::size_t i = 0; i < columnCount; ++i) cells[i] = data + options.columns[i].offset;
                rows.write(records, cells.data(), out);
                ++records;
                data += recordSize;
                continue;
            }
            const std::int64_t take = std::min<std::int64_t>(end - data, recordSize - position);
            // The bytes [position, position + take) of the record: copy what
            // falls inside each column.
            for (std::size_t i = 0; i < columnCount; ++i) {
                const Column& column = options.columns[i];
                const std::int64_t from = std::max(column.offset, position);
                const std::int64_t to =
                    std::min(column.offset + static_cast<std::int64_t>(column.size()), position + take);
                if (from < to) {
                    std::memcpy(gathered[i].data() + (from - column.offset), data + (from - position),
                                static_cast<std::size_t>(to - from));
                }
            }
            data += take;
            position += take;
            if (position < recordSize) break;
            position = 0;
            for (std::size_t i = 0; i < columnCount; ++i) cells[i] = gathered[i].data();
            rows.write(records, cells.data(), out);
            ++records;
        }
        progress.update(records);
    }
    if (!headerWritten && options.format == RecordFormat::csv) writeHeader(options.columns, out);  // --count 0
    progress.erase();
    if (StopOnSignal::stopped()) {
        out.flush();  // every row buffered is whole
        StopOnSignal::end();
    }
    if (toSkip > 0) failShorterThanSkip(name, skip - toSkip, skip);
    if (position != 0) failPartialRecord(name, position, skip + records * recordSize, options);
    return rows.failed() ? valueFailure : success;
}

// Where load writes its records. A regular file (or a new one) is replaced
// as a careful editor does: a symbolic link is followed and the file it
// names is replaced in its own folder; the new file is made without a name
// (O_TMPFILE) where the filesystem allows, else as .NAME.XXXXXX beside it,
// gets the old file's mode, owner and group where the caller may give them,
// is synced, and only then takes the name, the folder synced after it. A
// FIFO is written into directly; "-" is standard output. Anything else (a
// directory, a device) is refused, and so is a file of several hard links
// unless they may be split.
class LoadTarget {
   public:
    LoadTarget(const std::string& given, bool splitLinks) : shown_(quotedWhole(given)) {
        if (given == "-") {
            kind_ = Kind::standardOutput;
            descriptor_ = 1;
            return;
        }
        path_ = followLinks(given);
        struct stat status {};
        const bool exists = ::stat(path_.c_str(), &status) == 0;
        if (!exists && errno != ENOENT) failValue("cannot look at " + shown_ + ": " + reason(errno));
        if (exists && S_ISFIFO(status.st_mode)) {
            kind_ = Kind::fifo;
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (descriptor_ < 0) failValue("cannot open " + shown_ + ": " + reason(errno));
            return;
        }
        if (exists && !S_ISREG(status.st_mode)) {
            failValue("cannot replace " + shown_ + ": it is " + typeName(status.st_mode) +
                      ", not a regular file (-o - writes the records to standard output)");
        }
        if (exists && status.st_nlink > 1 && !splitLinks) {
            failValue(shown_ + " has " + std::to_string(status.st_nlink) +
                      " hard links: replacing it would leave the other names with the old records; give "
                      "--break-hard-links to replace this name alone");
        }
        const std::size_t slash = path_.rfind('/');
        folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
        base_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        if (base_.empty() || base_ == "." || base_ == "..") failValue("bad -o " + shown_ + ": not a file name");
        existed_ = exists;
        const mode_t mode = exists ? status.st_mode & 07777 : newFileMode();
        descriptor_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (descriptor_ < 0) {
            // No unnamed files here: a named one, removed again unless the
            // tool is killed outright.
            temporary_ = folder_ + "/." + base_ + ".XXXXXX";
            descriptor_ = mkostemp(temporary_.data(), O_CLOEXEC);
            if (descriptor_ < 0) {
                failValue("cannot create a file in " + quotedWhole(folder_) + " to replace " + shown_ + ": " +
                          reason(errno));
            }
            current_ = temporary_.c_str();
        }
        kind_ = Kind::replaced;
        mode_ = mode;
        owner_ = status.st_uid;
        group_ = status.st_gid;
    }
    ~LoadTarget() {
        discard();
        if (kind_ != Kind::standardOutput && descriptor_ >= 0 && !closed_) ::close(descriptor_);
    }
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;

    int descriptor() const { return descriptor_; }
    // Whether records may be written out of order (at their place).
    bool seekable() const { return kind_ == Kind::replaced; }
    // Whether a failure leaves what was there as it was.
    bool replaced() const { return kind_ == Kind::replaced; }
    bool standardOutput() const { return kind_ == Kind::standardOutput; }

    // After every record is written and flushed: the file reaches the disk,
    // takes the target's name, and the folder's entry reaches the disk too.
    // The descriptor is closed here, checked.
    void commit() {
        if (kind_ != Kind::replaced) {
            if (kind_ == Kind::fifo) {
                closed_ = true;
                if (::close(descriptor_) != 0 && errno != EINTR) failKept(reason(errno));
            }
            return;
        }
        keepOwnerAndMode();
        if (fsync(descriptor_) != 0) failKept(reason(errno));
        std::string named = temporary_;
        if (temporary_.empty()) {
            // The unnamed file gets a name: the target's own when there is
            // none yet, else a temporary one that is renamed over it.
            const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
            if (!existed_) {
                if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    closeChecked();
                    return finishFolder();
                }
                if (errno != EEXIST) failKept("cannot give the new file a name: " + reason(errno));
            }
            for (int attempt = 0;; ++attempt) {
                named = folder_ + "/." + base_ + "." + randomSuffix();
                if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
                if (errno != EEXIST || attempt == 100) {
                    failKept("cannot give the new file a name: " + reason(errno));
                }
            }
            temporary_ = named;
            current_ = temporary_.c_str();
        }
        closeChecked();
        if (::rename(named.c_str(), path_.c_str()) != 0) failKept(reason(errno));
        current_ = nullptr;
        temporary_.clear();
        finishFolder();
    }

    void discard() {
        if (current_ == nullptr) return;
        ::unlink(current_);
        current_ = nullptr;
    }

    // What a failure leaves of the target, for its message: "; 'OUT' is
    // kept as it was" (or "is not made"); nothing for a FIFO or standard
    // output, which keep what was written into them.
    std::string outcome() const {
        if (kind_ != Kind::replaced) return {};
        return "; " + shown_ + (existed_ ? " is kept as it was" : " is not made");
    }

    // A failure to write the target: the reason and what became of it.
    [[noreturn]] void failKept(const std::string& why) const {
        failValue("cannot write " + shown_ + ": " + why + outcome());
    }

    // The temporary file's name while it has one, for a stop by a signal.
    static const char* current_;

   private:
    enum class Kind { standardOutput, fifo, replaced };

    // The name at the end of a chain of symbolic links (each relative one
    // read from its link's folder); the name itself when it is none.
    static std::string followLinks(std::string path) {
        for (int hops = 0; hops < 40; ++hops) {
            struct stat status {};
            if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
            std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
            const ssize_t n = readlink(path.c_str(), link.data(), link.size());
            if (n < 0) failValue("cannot read the link " + quotedWhole(path) + ": " + reason(errno));
            link.resize(static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            path = link.starts_with('/') || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
        }
        failValue("cannot replace " + quotedWhole(path) + ": " + reason(ELOOP));
    }

    static std::string typeName(mode_t mode) {
        if (S_ISDIR(mode)) return "a directory";
        if (S_ISCHR(mode)) return "a character device";
        if (S_ISBLK(mode)) return "a block device";
        if (S_ISSOCK(mode)) return "a socket";
        return "not a file";
    }

    static mode_t newFileMode() {
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }

    static std::string randomSuffix() {
        static std::uint64_t state = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                                     static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIx64, state);
        return std::string(text, 6);
    }

    // After the writes, which take a set-ID bit away from a file that
    // others than root write: the owner and group where the caller may give
    // them (the owner only as root, the group where the caller belongs to
    // it), then the mode, a set-ID bit only where they are the old file's.
    void keepOwnerAndMode() const {
        mode_t kept = mode_;
        if (existed_) {
            if (fchown(descriptor_, owner_, group_) != 0) {
                (void)!fchown(descriptor_, static_cast<uid_t>(-1), group_);
            }
            struct stat made {};
            if (fstat(descriptor_, &made) != 0) failKept(reason(errno));
            if (made.st_uid != owner_) kept &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
            if (made.st_gid != group_) kept &= ~static_cast<mode_t>(S_ISGID);
        }
        if (fchmod(descriptor_, kept) != 0) failKept(reason(errno));
    }

    void closeChecked() {
        closed_ = true;
        if (::close(descriptor_) != 0 && errno != EINTR) failKept(reason(errno));
    }

    void finishFolder() const {
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return;
        const bool synced = fsync(folder) == 0 || errno == EINVAL;
        const int error = errno;
        ::close(folder);
        if (!synced) failValue(shown_ + " was replaced, but its folder could not be synced: " + reason(error));
    }

    using Clock = std::chrono::steady_clock;

    Kind kind_ = Kind::replaced;
    std::string shown_;
    std::string path_;
    std::string folder_;
    std::string base_;
    std::string temporary_;
    int descriptor_ = -1;
    bool closed_ = false;
    bool existed_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

const char* LoadTarget::current_ = nullptr;

// The rows of a load, from CSV with a header or from JSON Lines, each as
// the text of every column in the columns' order, with the row's record
// number when the input has that column.
class RowReader {
   public:
    RowReader(const ReadSome& rows, const RecordOptions& options, const std::string& name)
        : options_(options), name_(name), csv_(rows), json_(rows) {
        nulls_.assign(options.columns.size(), 0);
        if (options.format != RecordFormat::csv) return;
        std::vector<std::string> header;
        if (!named([&] { return csv_.next(header); })) failValue(name + " is empty: no header row");
        line_ = csv_.line();
        const auto place = [&](const std::string& column) {
            const auto found = std::find(header.begin(), header.end(), column);
            if (found != header.end() && std::find(found + 1, header.end(), column) != header.end()) {
                fail("", "the header names the column " + quotedWhole(column) + " twice");
            }
            return found;
        };
        places_.assign(options.columns.size(), 0);
        for (std::size_t i = 0; i < options.columns.size(); ++i) {
            const auto found = place(options.columns[i].name);
            if (found == header.end()) {
                failValue(name + ": column " + quotedWhole(options.columns[i].name) + " is not in the header");
            }
            places_[i] = static_cast<std::size_t>(found - header.begin());
        }
        const auto record = place("record");
        hasRecord_ = record != header.end();
        recordPlace_ = static_cast<std::size_t>(record - header.begin());
        width_ = header.size();
    }

    // The next row's cells into texts, each a view of the reader's own
    // text that holds until the next call; false at the end.
    bool next(std::vector<std::string_view>& texts) {
        texts.resize(options_.columns.size());
        if (options_.format == RecordFormat::csv) {
            if (!nextCsv()) return false;
            if (cells_.size() != width_) {
                fail("", std::to_string(cells_.size()) + " cells where the header has " + std::to_string(width_));
            }
            for (std::size_t i = 0; i < places_.size(); ++i) texts[i] = cells_[places_[i]];
            if (hasRecord_) record_ = cells_[recordPlace_];
            return true;
        }
        if (!named([&] { return json_.next(fields_); })) return false;
        line_ = json_.line();
        ++rows_;
        anyNull_ = false;
        for (std::size_t i = 0; i < options_.columns.size(); ++i) {
            const Column& column = options_.columns[i];
            const auto found = find(column.name);
            if (found == fields_.end()) fail(column.name, "missing");
            const JsonValue::Kind kind = found->second.kind;
            nulls_[i] = kind == JsonValue::Kind::null ? 1 : 0;
            anyNull_ = anyNull_ || nulls_[i] != 0;
            if (kind == JsonValue::Kind::boolean && column.type != ColumnType::boolean) {
                fail(column.name, "true or false, for a column of " + typeName(column));
            }
            if (kind == JsonValue::Kind::number && isTextColumn(column)) {
                fail(column.name, "a number, for a column of " + typeName(column) + " (its text is a JSON string)");
            }
            texts[i] = found->second.text;
        }
        const auto record = find("record");
        if (rows_ == 1) hasRecord_ = record != fields_.end();
        if (hasRecord_ != (record != fields_.end())) {
            fail("record", hasRecord_ ? "missing, where the first row has one" : "given, where the first row has none");
        }
        if (hasRecord_) {
            if (record->second.kind != JsonValue::Kind::number && record->second.kind != JsonValue::Kind::string) {
                fail("record", "not a record number");
            }
            record_ = record->second.text;
        }
        return true;
    }

    // The record cell of the row last read, when the input has that column.
    const std::string_view* record() const { return hasRecord_ ? &record_ : nullptr; }
    // Whether column i of the row last read is a JSON null.
    bool null(std::size_t i) const { return anyNull_ && nulls_[i] != 0; }

    [[noreturn]] void fail(std::string_view column, const std::string& why) const {
        failValue(name_ + ": line " + std::to_string(line_) +
                  (column.empty() ? std::string() : ", column " + quotedWhole(column)) + ": " + why);
    }

   private:
    // A reader's step, its malformed text reported with the input's name.
    template <typename Step>
    bool named(Step step) {
        try {
            return step();
        } catch (const RecordsTextError& malformed) {
            failValue(name_ + ": " + malformed.what());
        }
    }

    using Fields = std::vector<std::pair<std::string, JsonValue>>;
    Fields::iterator find(std::string_view name) {
        return std::find_if(fields_.begin(), fields_.end(), [&](const auto& field) { return field.first == name; });
    }

    // The next CSV record into cells_. Blank lines at the end of the input
    // are no rows; one among the rows is a row of one empty cell, which
    // only a header of one column can take.
    bool nextCsv() {
        if (blanks_ > 0) {
            --blanks_;
            cells_.assign(1, std::string());
            line_ = blankLine_++;
            return true;
        }
        if (heldLine_ != 0) {
            std::swap(cells_, held_);
            line_ = heldLine_;
            heldLine_ = 0;
            return true;
        }
        if (!named([&] { return csv_.next(cells_); })) return false;
        line_ = csv_.line();
        if (!csv_.blank()) return true;
        const std::size_t first = line_;
        std::size_t count = 1;
        while (named([&] { return csv_.next(held_); })) {
            if (!csv_.blank()) {
                heldLine_ = csv_.line();
                break;
            }
            ++count;
        }
        if (heldLine_ == 0) return false;
        line_ = first;
        if (width_ != 1) fail("", "a blank line among the rows");
        blanks_ = count - 1;
        blankLine_ = first + 1;
        return true;
    }

    const RecordOptions& options_;
    const std::string& name_;
    CsvReader csv_;
    JsonLinesReader json_;
    std::vector<std::size_t> places_;
    std::size_t width_ = 0;
    bool hasRecord_ = false;
    std::size_t recordPlace_ = 0;
    std::string_view record_;
    std::vector<std::string> cells_;
    std::vector<std::string> held_;
    std::size_t heldLine_ = 0;
    std::size_t blanks_ = 0;
    std::size_t blankLine_ = 0;
    std::vector<unsigned char> nulls_;  // for each column, 1 where it is null
    bool anyNull_ = false;
    std::vector<std::pair<std::string, JsonValue>> fields_;
    std::size_t line_ = 0;
    std::size_t rows_ = 0;
};

// A template read record by record through a buffer of its own, in few
// system calls however small the records; a record out of order is read
// at its place.
class TemplateInput {
   public:
    explicit TemplateInput(Input& input) : input_(input), buffer_(std::size_t{1} << 16) {}

    // Exactly size bytes unless the input ends first; returns how many came.
    std::size_t read(unsigned char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (position_ == end_) {
                if (size - done >= buffer_.size()) {  // a large record: straight into it
                    const std::size_t n = input_.read(reinterpret_cast<char*>(data) + done, size - done);
                    if (n == 0) break;
                    done += n;
                    continue;
                }
                end_ = input_.read(buffer_.data(), buffer_.size());
                position_ = 0;
                if (end_ == 0) break;
            }
            const std::size_t n = std::min(size - done, end_ - position_);
            std::memcpy(data + done, buffer_.data() + position_, n);
            position_ += n;
            done += n;
        }
        return done;
    }

    // size bytes at offset, whatever has been read in order.
    void readAt(unsigned char* data, std::size_t size, std::int64_t offset) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(input_.descriptor(), data + done, size - done,
                                    static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                failValue("cannot read " + input_.name() + ": " + (n < 0 ? reason(errno) : "it is shorter now"));
            done += static_cast<std::size_t>(n);
        }
    }

   private:
    Input& input_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
};

// What becomes of the template's records that no row names.
enum class OtherRecords { refused, kept, dropped };

Status load(const Arguments& words, Output& out) {
    RecordOptions options;
    std::string target;
    std::string templateFile;
    OtherRecords others = OtherRecords::refused;
    bool splitLinks = false;
    bool quiet = false;
    static const option longOptions[] = {
        RECORD_OPTIONS,
        {"output", required_argument, nullptr, outputOption},
        {"template", required_argument, nullptr, templateOption},
        {"keep-other-records", no_argument, nullptr, keepOption},
        {"drop-other-records", no_argument, nullptr, dropOption},
        {"break-hard-links", no_argument, nullptr, breakLinksOption},
        {"quiet", no_argument, nullptr, quietOption},
        {nullptr, 0, nullptr, 0},
    };
    Arguments operands;
    parseOptions(
        words, longOptions, "+:ho:",
        [&](int option, std::string_view value) {
            if (recordOption(option, value, options)) return;
            switch (option) {
                case outputOption:
                    if (!target.empty()) failUsage("-o given twice");
                    target = value;
                    if (target.empty()) failUsage("-o needs a file name");
                    break;
                case templateOption:
                    if (!templateFile.empty()) failUsage("--template given twice");
                    templateFile = value;
                    if (templateFile.empty()) failUsage("--template needs a file name");
                    break;
                case keepOption:
                case dropOption: {
                    const OtherRecords chosen = option == keepOption ? OtherRecords::kept : OtherRecords::dropped;
                    if (others != OtherRecords::refused && others != chosen) {
                        failUsage("--keep-other-records and --drop-other-records ask for opposite things");
                    }
                    others = chosen;
                    break;
                }
                case breakLinksOption: splitLinks = true; break;
                case quietOption: quiet = true; break;
            }
        },
        operands);
    const Command& command = *findCommand("load");
    if (helpOrCheck(command, operands, options, out)) return success;
    if (target.empty()) failUsage("load needs -o OUT\nusage: " + std::string(usageLine(command)));
    if (others != OtherRecords::refused && templateFile.empty()) {
        failUsage(std::string(others == OtherRecords::kept ? "--keep-other-records" : "--drop-other-records") +
                  " needs --template ORIGINAL, whose records it is about");
    }
    const auto recordSize = static_cast<std::size_t>(options.recordSize);

    const std::string_view file = operands[0];
    const bool standardInput = file == "-";
    const std::string name = standardInput ? "standard input" : quotedWhole(file);
    // The stop signals are taken before anything is read or made, so that
    // one that comes at any moment from here on stops the load: a read that
    // waits for more rows returns to look at it (Input waits with the
    // signals let in), and the temporary file is never left behind.
    const StopOnSignal stopOnSignal;
    const int rowsOpened = standardInput ? 0 : ::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (rowsOpened < 0) failValue("cannot open " + name + ": " + reason(errno));
    const Descriptor rowsDescriptor(rowsOpened);
    Input rowsInput(rowsOpened, name);
    std::int64_t rowBytes = 0;  // read so far, for the progress display
    const ReadSome rows = [&rowsInput, &rowBytes](char* data, std::size_t size) {
        const std::size_t n = rowsInput.read(data, size);
        rowBytes += static_cast<std::int64_t>(n);
        return n;
    };
    struct stat rowsStatus {};
    const bool rowsRegular = fstat(rowsOpened, &rowsStatus) == 0 && S_ISREG(rowsStatus.st_mode);

    // The template: a regular file of whole records after --skip, so that
    // a row may name any of them.
    const std::string templateName = quotedWhole(templateFile);
    int templateOpened = -1;
    std::int64_t templateRecords = 0;
    if (!templateFile.empty()) {
        templateOpened = ::open(templateFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (templateOpened < 0) failValue("cannot open " + templateName + ": " + reason(errno));
    }
    const Descriptor templateDescriptor(templateOpened);
    if (templateOpened >= 0) {
        struct stat status {};
        if (fstat(templateOpened, &status) != 0 || !S_ISREG(status.st_mode)) {
            failValue("--template " + templateName + " is not a regular file: its records are read by number");
        }
        templateRecords = wholeRecords(templateName, status.st_size, options);
    }
    const bool withTemplate = templateOpened >= 0;
    Input originalInput(templateOpened, templateName);
    TemplateInput original(originalInput);

    RowReader reader(rows, options, name);
    LoadTarget replaced(target, splitLinks);
    Output ownOutput(replaced.standardOutput() ? -1 : replaced.descriptor());
    Output& written = replaced.standardOutput() ? out : ownOutput;
    const bool progressShown = !quiet && rowsRegular && rowsStatus.st_size >= progressThreshold && isatty(2) &&
                               !(replaced.standardOutput() && isatty(1));
    Progress progress("load", "bytes of rows", progressShown, rowsRegular ? rowsStatus.st_size : 0);

    try {
        // The bytes before the first record: the template's, or zeros.
        std::vector<unsigned char> record(std::max<std::size_t>(recordSize, 1));
        std::vector<unsigned char> before(recordSize);
        for (std::int64_t left = options.skip; left > 0;) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(recordSize)));
            std::fill(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(part), 0);
            if (withTemplate) original.read(record.data(), part);
            written.put(std::string_view(reinterpret_cast<const char*>(record.data()), part));
            left -= static_cast<std::int64_t>(part);
        }
        const auto put = [&](const unsigned char* bytes) {
            written.put(std::string_view(reinterpret_cast<const char*>(bytes), recordSize));
        };
        // The template's records up to (not including) the record number
        // until, in order: copied into OUT, or passed when they are dropped.
        std::int64_t next = 0;  // the records before it are in OUT or passed
        const auto copyUntil = [&](std::int64_t until) {
            for (; next < until; ++next) {
                original.read(before.data(), recordSize);
                if (others != OtherRecords::dropped) put(before.data());
            }
        };
        // Which of the template's records a row has named: one bit each.
        std::vector<bool> named(static_cast<std::size_t>(templateRecords), false);
        std::int64_t rowCount = 0;

        std::vector<std::string_view> texts;
        while (!StopOnSignal::stopped() && reader.next(texts)) {
            std::int64_t number = rowCount++;
            if (withTemplate) {
                if (const std::string_view* cell = reader.record()) {
                    try {
                        number = parseInteger(*cell, 0, INT64_MAX);
                    } catch (const Failure& why) {
                        reader.fail("record", std::string("not a record number: ") + why.what());
                    }
                    if (number >= templateRecords) {
                        reader.fail("record", "record " + std::to_string(number) + " is not in " + templateName +
                                                  ", whose records are 0 to " + std::to_string(templateRecords - 1) +
                                                  " (" + std::to_string(templateRecords) + " of them)");
                    }
                } else if (number >= templateRecords) {
                    reader.fail("", "more rows than the " + std::to_string(templateRecords) + " records of " +
                                        templateName + " (the rows have no record column)");
                }
                const auto bit = static_cast<std::size_t>(number);
                if (named[bit]) reader.fail("record", "record " + std::to_string(number) + " given twice");
                named[bit] = true;
            }
            // The row's record starts as the template's, or as zeros.
            const bool inOrder = number >= next;
            if (withTemplate) {
                if (inOrder) {
                    copyUntil(number);
                    original.read(before.data(), recordSize);
                    next = number + 1;
                } else {
                    if (others == OtherRecords::dropped) {
                        reader.fail("record", "record " + std::to_string(number) + " after record " +
                                                  std::to_string(next - 1) +
                                                  ": with --drop-other-records the rows come in record order");
                    }
                    if (!replaced.seekable()) {
                        reader.fail("record", "record " + std::to_string(number) + " after record " +
                                                  std::to_string(next - 1) +
                                                  ": rows out of record order are written only into a regular file");
                    }
                    original.readAt(before.data(), recordSize,
                                    options.skip + number * static_cast<std::int64_t>(recordSize));
                }
                std::copy(before.begin(), before.end(), record.begin());
            } else {
                std::fill(record.begin(), record.end(), 0);
            }
            for (std::size_t i = 0; i < options.columns.size(); ++i) {
                const Column& column = options.columns[i];
                const auto offset = static_cast<std::size_t>(column.offset);
                const unsigned char* kept = withTemplate ? before.data() + offset : nullptr;
                if (reader.null(i)) {
                    // null stands for a cell that dump could not decode: the
                    // original's bytes, where it has them.
                    if (kept == nullptr || decodes(column, kept, options.style)) {
                        reader.fail(column.name, "null, where the template's field has a value to give");
                    }
                    continue;
                }
                const std::string why = readCell(column, texts[i], options.style, record.data() + offset, kept);
                if (!why.empty()) reader.fail(column.name, why);
            }
            if ((rowCount & 1023) == 0) progress.update(rowBytes);
            if (inOrder) {
                put(record.data());
            } else {
                // A record already copied from the template: written again at its place.
                written.flush();
                const off_t at = static_cast<off_t>(options.skip + number * static_cast<std::int64_t>(recordSize));
                for (std::size_t done = 0; done < recordSize;) {
                    const ssize_t n = pwrite(written.descriptor(), record.data() + done, recordSize - done,
                                             at + static_cast<off_t>(done));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) throw WriteError(n < 0 ? reason(errno) : "no byte written");
                    done += static_cast<std::size_t>(n);
                }
            }
        }
        progress.erase();
        if (StopOnSignal::stopped()) {
            replaced.discard();
            StopOnSignal::end();
        }
        if (withTemplate) {
            if (others == OtherRecords::kept) copyUntil(templateRecords);
            const auto given = static_cast<std::int64_t>(std::count(named.begin(), named.end(), true));
            if (others == OtherRecords::refused && given != templateRecords) {
                failValue(name + ": " + std::to_string(given) + (given == 1 ? " row" : " rows") + " for the " +
                          std::to_string(templateRecords) + " records of " + templateName +
                          ": give a row for every record, or --keep-other-records to keep the records no row "
                          "names as they are, or --drop-other-records to leave them out" +
                          replaced.outcome());
            }
        } else if (rowCount == 0) {
            failValue(name + " has no rows: nothing to load" + replaced.outcome());
        }
        written.flush();
    } catch (const WriteError& failure) {
        if (StopOnSignal::stopped() || replaced.standardOutput()) throw;
        replaced.failKept(failure.reason());
    }
    replaced.commit();
    return success;
}

// --- main ------------------------------------------------------------------

// The options before a command.
const option globalOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

Status run(int argc, char** argv, Output& out) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(overview.data(), stderr);
        return usageFailure;
    }
    const std::string_view first = words[0];
    if (looksLikeOption(first)) {
        bool help = false;
        bool version = false;
        Arguments operands;
        parseOptions(
            words, globalOptions, "+:h", [&](int option, std::string_view) { (option == 'h' ? help : version) = true; },
            operands);
        if (help) {
            out.put(overview);
        } else if (version) {
            out.put("real48 " REAL48_VERSION "\n");
        } else {
            failUsage("a command comes first\nTry 'real48 --help'");
        }
        return success;
    }
    const Command* command = findCommand(first);
    if (command == nullptr) failUsage("unknown command " + quoted(first) + "\nTry 'real48 --help'");
    running = command->name;
    const std::vector<std::string_view> rest(words.begin() + 1, words.end());
    if (command->name == "dump") return dump(rest, out);
    if (command->name == "load") return load(rest, out);
    bool help = false;
    Arguments operands;
    parseOptions(
        rest, helpOnly, "+:h", [&](int, std::string_view) { help = true; }, operands);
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
    if (command->name == "show") {
        checkCount(*command, gathered);
        return show(gathered, out);
    }
    std::string text;
    answer(*command, gathered, text);
    text += '\n';
    out.put(text);
    return success;
}

}  // namespace

int main(int argc, char** argv) {
    Output out(1);
    int status = success;
    try {
        status = run(argc, argv, out);
    } catch (const WriteError& failure) {
        if (StopOnSignal::stopped()) StopOnSignal::end();
        complain("real48", failure.what());
        return valueFailure;
    } catch (const Failure& failure) {
        // A read that a stop signal broke off is the signal's end, not a failure.
        if (StopOnSignal::stopped()) StopOnSignal::end();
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
        out.close();
    } catch (const WriteError& failure) {
        complain("real48", failure.what());
        return valueFailure;
    }
    return status;
}

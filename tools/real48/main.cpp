// real48: inspect, convert and write the six-byte reals, and read them out of
// data files. Built on the run time's own arithmetic and writer, so that it
// can never disagree with them.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "runtime/frame.h"
#include "runtime/internal/real48_arithmetic.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace real48tool;

namespace {

constexpr int valueError = 1;
constexpr int usageError = 2;

// A failure of one command: the message and the exit status it means.
struct Failure {
    int status;
    std::string message;
};

using Arguments = std::vector<std::string_view>;

const std::map<std::string_view, std::string_view> usages = {
    {"show", "real48 show HEX...\n  For each value: its bytes, sign, exponent byte and 40-bit mantissa, the shortest\n"
             "  decimal that converts back to it, its exact decimal value, the double it equals,\n"
             "  and its written form at width 17.\n"},
    {"write", "real48 write HEX [WIDTH [DECIMALS]]\n  The field that writeReal puts into a channel, fill blanks included.\n"
              "  WIDTH defaults to 17 and DECIMALS to -1 (no count of decimals); both -32768 to 32767.\n"},
    {"digits", "real48 digits HEX PRECISION\n  D=<digits> E=<exponent>, as realToDigits gives them; PRECISION -11 to 11.\n"},
    {"multiply", "real48 multiply HEX HEX\n  The product's bytes, or an error for an overflow (run-time error 205).\n"},
    {"from-integer", "real48 from-integer N\n  The Real48 of N, from -2147483648 to 2147483647 (always exact).\n"},
    {"from-decimal", "real48 from-decimal TEXT\n  The Real48 nearest to the decimal number TEXT ([+-]digits[.digits][e[+-]digits]),\n"
                     "  computed exactly and rounded to 40 bits, an exact half away from zero.\n"},
    {"from-double", "real48 from-double TEXT\n  The Real48 nearest to the IEEE double that TEXT denotes.\n"},
    {"to-double", "real48 to-double HEX\n  The double the value equals (every Real48 is a double exactly).\n"},
    {"dump", "real48 dump FILE --record-size N --field OFFSET[:NAME]... [--skip BYTES] [--exact]\n"
             "  The file as fixed-size records, as CSV with a header row: one row per record, each\n"
             "  field as the shortest decimal that converts back to its bytes (--exact: every digit).\n"},
    {"-", "real48 -\n  Batch mode: each line of standard input is a command without the leading real48\n"
          "  (write, digits, multiply, from-integer, from-decimal, from-double, to-double); each gets\n"
          "  one line of answer, and a bad line one line beginning with error:.\n"},
};

constexpr std::string_view overview =
    "real48: inspect, convert and write six-byte reals.\n"
    "A real is its six bytes as 12 hexadecimal digits, byte 0 first (blanks between bytes allowed).\n"
    "Commands: show, write, digits, multiply, from-integer, from-decimal, from-double, to-double, dump, -\n"
    "real48 COMMAND --help tells more. Exit status: 0 success, 1 bad value, 2 usage error.\n";

// The first line of a command's usage text.
std::string usageLine(std::string_view command) {
    const std::string_view text = usages.at(command);
    return std::string(text.substr(0, text.find('\n')));
}

Failure bad(std::string_view what, std::string_view text, const std::string& why) {
    return {valueError, "bad " + std::string(what) + " '" + std::string(text) + "': " + why};
}

Failure usage(const std::string& why) { return {usageError, why}; }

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

bool hex(std::string_view text, Real48& value, Failure& failure) {
    const Result<Real48> parsed = parseHex(text);
    if (!parsed) {
        failure = bad("HEX", text, parsed.error);
        return false;
    }
    value = *parsed.value;
    return true;
}

bool integer(std::string_view what, std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value,
             Failure& failure) {
    const Result<std::int64_t> parsed = parseInteger(text, low, high);
    if (!parsed) {
        failure = bad(what, text, parsed.error);
        return false;
    }
    value = *parsed.value;
    return true;
}

bool counted(std::string_view command, const Arguments& arguments, std::size_t low, std::size_t high,
             Failure& failure) {
    if (arguments.size() >= low && arguments.size() <= high) return true;
    failure = usage(std::string(command) + " takes " +
                    (low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high)) +
                    " arguments, got " + std::to_string(arguments.size()) + "\nusage: " +
                    usageLine(command));
    return false;
}

// One answer line (without its newline) of a command that gives one.
bool answer(std::string_view command, const Arguments& arguments, std::string& out, Failure& failure) {
    Real48 value{};
    if (command == "write") {
        if (!counted(command, arguments, 1, 3, failure) || !hex(arguments[0], value, failure)) return false;
        std::int64_t width = 17;
        std::int64_t decimals = -1;
        if (arguments.size() > 1 && !integer("WIDTH", arguments[1], -32768, 32767, width, failure)) return false;
        if (arguments.size() > 2 && !integer("DECIMALS", arguments[2], -32768, 32767, decimals, failure)) return false;
        writtenField(out, value, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals));
        return true;
    }
    if (command == "digits") {
        std::int64_t precision = 0;
        if (!counted(command, arguments, 2, 2, failure) || !hex(arguments[0], value, failure) ||
            !integer("PRECISION", arguments[1], -11, 11, precision, failure)) {
            return false;
        }
        const runtime::DecimalDigits digits = runtime::realToDigits(value, static_cast<std::int16_t>(precision));
        out += "D=";
        out.append(digits.digits, digits.count);
        out += " E=" + std::to_string(digits.exponent);
        return true;
    }
    if (command == "multiply") {
        Real48 right{};
        if (!counted(command, arguments, 2, 2, failure) || !hex(arguments[0], value, failure) ||
            !hex(arguments[1], right, failure)) {
            return false;
        }
        const runtime::PackResult product = runtime::realProduct(value, right);
        if (product.overflow) {
            failure = {valueError, "overflow: " + std::string(arguments[0]) + " times " + std::string(arguments[1]) +
                                       " is too large for Real48 (run-time error 205)"};
            return false;
        }
        out += formatHex(product.value);
        return true;
    }
    if (command == "from-integer") {
        std::int64_t n = 0;
        if (!counted(command, arguments, 1, 1, failure) ||
            !integer("N", arguments[0], INT32_MIN, INT32_MAX, n, failure)) {
            return false;
        }
        out += formatHex(runtime::realFromInteger(static_cast<std::int32_t>(n)));
        return true;
    }
    if (command == "from-decimal" || command == "from-double") {
        if (!counted(command, arguments, 1, 1, failure)) return false;
        const Result<Real48> converted =
            command == "from-decimal" ? fromDecimal(arguments[0]) : fromDoubleText(arguments[0]);
        if (!converted) {
            failure = bad("TEXT", arguments[0], converted.error);
            return false;
        }
        out += formatHex(*converted.value);
        return true;
    }
    if (command == "to-double") {
        if (!counted(command, arguments, 1, 1, failure) || !hex(arguments[0], value, failure)) return false;
        out += shortestDouble(toDouble(value));
        return true;
    }
    failure = usage("unknown command '" + std::string(command) + "'");
    return false;
}

Arguments split(std::string_view line) {
    Arguments words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A HEX argument may also come as six words of one byte each, as when a
// batch line or an unquoted argument has blanks between the bytes: the
// positions where a command expects a HEX gather them back into one.
Arguments gatherHex(std::string_view command, const Arguments& words, std::vector<std::string>& storage) {
    std::size_t expected = 0;
    if (command == "write" || command == "digits" || command == "to-double") expected = 1;
    if (command == "multiply") expected = 2;
    if (command == "show") expected = words.size();
    auto isByte = [](std::string_view word) {
        return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
               std::isxdigit(static_cast<unsigned char>(word[1]));
    };
    Arguments gathered;
    storage.reserve(words.size());
    std::size_t i = 0;
    for (std::size_t k = 0; k < expected && i < words.size(); ++k) {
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
    return gathered;
}

int batch() {
    std::string out;
    std::string pending;
    std::vector<char> chunk(1 << 16);
    long lineNumber = 0;
    bool anyBad = false;
    auto handle = [&](std::string_view line) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> storage;
        Arguments words = split(line);
        if (!words.empty()) {
            const Arguments rest = gatherHex(words[0], Arguments(words.begin() + 1, words.end()), storage);
            words.resize(1);
            words.insert(words.end(), rest.begin(), rest.end());
        }
        Failure failure{0, {}};
        const std::size_t mark = out.size();
        if (words.empty()) {
            failure = usage("an empty line");
        } else if (words[0] == "show" || words[0] == "dump" || words[0] == "-") {
            failure = usage(std::string(words[0]) + " is not available in batch mode");
        } else if (answer(words[0], Arguments(words.begin() + 1, words.end()), out, failure)) {
            out += '\n';
            return;
        }
        out.resize(mark);
        out += "error: line " + std::to_string(lineNumber) + ": " + failure.message;
        if (out.back() != '\n') out += '\n';
        // Only the first line of a usage message belongs on the answer line.
        const std::size_t firstEnd = out.find('\n', mark);
        out.resize(firstEnd + 1);
        anyBad = true;
    };
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), stdin);
        if (n == 0) break;
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') continue;
            if (pending.empty()) {
                handle(std::string_view(chunk.data() + start, i - start));
            } else {
                pending.append(chunk.data() + start, i - start);
                handle(pending);
                pending.clear();
            }
            start = i + 1;
        }
        pending.append(chunk.data() + start, n - start);
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    if (!pending.empty()) handle(pending);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return anyBad ? valueError : 0;
}

bool show(const Arguments& arguments, std::string& out, Failure& failure) {
    if (arguments.empty()) {
        failure = usage("show takes one or more HEX values\nusage: real48 show HEX...");
        return false;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        Real48 value{};
        if (!hex(arguments[i], value, failure)) return false;
        const runtime::RealParts parts = runtime::splitReal(value);
        char mantissa[16];
        std::snprintf(mantissa, sizeof mantissa, "%010llX",
                      static_cast<unsigned long long>(value.bytes[0] == 0 ? 0 : parts.mantissa));
        char exponent[32];
        std::snprintf(exponent, sizeof exponent, "%02X (%u)%s", value.bytes[0], value.bytes[0],
                      value.bytes[0] == 0 ? ", so the value is zero" : "");
        if (i > 0) out += '\n';
        out += "bytes:    " + formatHex(value) + "\n";
        out += std::string("sign:     ") + (parts.sign ? "1 (negative)" : "0 (positive)") + "\n";
        out += std::string("exponent: ") + exponent + "\n";
        out += std::string("mantissa: ") + mantissa + "\n";
        out += "shortest: " + shortestDecimal(value) + "\n";
        out += "exact:    " + exactDecimal(value) + "\n";
        out += "double:   " + shortestDouble(toDouble(value)) + "\n";
        out += "written:  \"";
        writtenField(out, value, 17, -1);
        out += "\"\n";
    }
    return true;
}

bool dump(const Arguments& arguments, std::string& out, Failure& failure) {
    std::string_view file;
    std::int64_t recordSize = 0;
    std::int64_t skip = 0;
    bool exact = false;
    struct Field {
        std::int64_t offset;
        std::string name;
    };
    std::vector<Field> fields;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        auto next = [&](std::string_view option) -> std::string_view {
            if (i + 1 < arguments.size()) return arguments[++i];
            failure = usage(std::string(option) + " needs a value");
            return {};
        };
        if (argument == "--record-size" || argument == "--skip") {
            const std::string_view text = next(argument);
            if (!failure.message.empty()) return false;
            std::int64_t& target = argument == "--skip" ? skip : recordSize;
            if (!integer(argument, text, argument == "--skip" ? 0 : 1, INT32_MAX, target, failure)) return false;
        } else if (argument == "--field") {
            const std::string_view text = next(argument);
            if (!failure.message.empty()) return false;
            const std::size_t colon = text.find(':');
            Field field{0, colon == std::string_view::npos ? "" : std::string(text.substr(colon + 1))};
            if (!integer("--field OFFSET", text.substr(0, colon), 0, INT32_MAX, field.offset, failure)) return false;
            if (field.name.empty()) field.name = "offset_" + std::to_string(field.offset);
            if (field.name.find_first_of(",\"\r\n") != std::string::npos) {
                failure = usage("field name '" + field.name + "' holds a comma, quote or line end");
                return false;
            }
            fields.push_back(field);
        } else if (argument == "--exact") {
            exact = true;
        } else if (argument.substr(0, 2) == "--") {
            failure = usage("unknown option '" + std::string(argument) + "'");
            return false;
        } else if (file.empty()) {
            file = argument;
        } else {
            failure = usage("more than one FILE: '" + std::string(argument) + "'");
            return false;
        }
    }
    if (file.empty() || recordSize == 0 || fields.empty()) {
        failure = usage("dump needs FILE, --record-size and at least one --field\nusage: " +
                        usageLine("dump"));
        return false;
    }
    for (const Field& field : fields) {
        if (field.offset + 6 > recordSize) {
            failure = usage("field at offset " + std::to_string(field.offset) + " does not fit in records of " +
                            std::to_string(recordSize) + " bytes");
            return false;
        }
    }
    std::ifstream in{std::string(file), std::ios::binary};
    if (!in) {
        failure = {valueError, "cannot open '" + std::string(file) + "': " + std::strerror(errno)};
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto size = static_cast<std::int64_t>(data.size());
    if (skip > size) {
        failure = {valueError, "'" + std::string(file) + "' has " + std::to_string(size) + " bytes, fewer than --skip " +
                                   std::to_string(skip)};
        return false;
    }
    const std::int64_t remainder = (size - skip) % recordSize;
    if (remainder != 0) {
        failure = {valueError, "'" + std::string(file) + "': partial record of " + std::to_string(remainder) +
                                   " bytes at offset " + std::to_string(size - remainder) + " (records of " +
                                   std::to_string(recordSize) + " bytes from offset " + std::to_string(skip) + ")"};
        return false;
    }
    out += "record";
    for (const Field& field : fields) out += "," + field.name;
    out += "\n";
    for (std::int64_t record = 0, offset = skip; offset < size; ++record, offset += recordSize) {
        out += std::to_string(record);
        for (const Field& field : fields) {
            Real48 value;
            std::memcpy(value.bytes, data.data() + offset + field.offset, sizeof value.bytes);
            out += "," + (exact ? exactDecimal(value) : shortestDecimal(value));
        }
        out += "\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments all(argv + 1, argv + argc);
    if (all.empty() || all[0] == "--help" || all[0] == "-h") {
        std::fputs(std::string(overview).c_str(), all.empty() ? stderr : stdout);
        return all.empty() ? usageError : 0;
    }
    const std::string_view command = all[0];
    const auto usageText = usages.find(command);
    if (usageText == usages.end()) {
        std::fprintf(stderr, "real48: unknown command '%s'\n%s", std::string(command).c_str(), std::string(overview).c_str());
        return usageError;
    }
    Arguments arguments(all.begin() + 1, all.end());
    for (std::string_view argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(std::string(usageText->second).c_str(), stdout);
            return 0;
        }
    }
    if (command == "-") {
        if (!arguments.empty()) {
            std::fprintf(stderr, "real48 -: takes no arguments\n");
            return usageError;
        }
        return batch();
    }
    std::vector<std::string> storage;
    arguments = gatherHex(command, arguments, storage);
    std::string out;
    Failure failure{0, {}};
    bool done;
    if (command == "show") {
        done = show(arguments, out, failure);
    } else if (command == "dump") {
        done = dump(arguments, out, failure);
    } else {
        done = answer(command, arguments, out, failure);
        if (done) out += '\n';
    }
    if (!done) {
        std::fprintf(stderr, "real48 %s: %s\n", std::string(command).c_str(), failure.message.c_str());
        return failure.status;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

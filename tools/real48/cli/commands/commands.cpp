/*
 * Maps command names to handlers through one table and runs the command line against it. run
 * treats a leading option as one for the whole tool; otherwise it looks up the first word, records
 * the name for error messages and passes the remaining words to the entry's run handler. Handlers
 * for single answers parse --help, gather HEX bytes and then use the same answer function as batch
 * mode, so both give the same text. The table also feeds the general help and batch mode's lookup,
 * and a null answer handler marks a command that batch mode refuses.
 */
#include "cli/commands/commands.h"

#include <algorithm>
#include <cstdio>

#include "cli/commands/answers.h"
#include "cli/commands/batch.h"
#include "cli/commands/dump.h"
#include "cli/commands/layout_table.h"
#include "cli/commands/load.h"
#include "cli/system/io.h"
#include "failures/text.h"

#ifndef REAL48_VERSION
// A value given by the build must be a string literal, because it is joined to the literals beside
// it where the version is printed.
#define REAL48_VERSION "unknown"
#endif

namespace real48tool {

namespace {

// The words after the command's name, --help the only option: true when
// the help was asked for and has been shown.
bool helpShown(const Command& command, const Arguments& words, Arguments& operands, Output& out) {
    bool help = false;
    // In getopt's notation the plus sign ends the options at the first operand, and the colon has
    // a missing argument reported apart from an unknown option. The callback ignores which option
    // came, as help is the only one.
    parseOptions(
        words, helpOnly, "+:h", [&](int, std::string_view) { help = true; }, operands);
    // Help is shown before operands are counted, so "real48 write --help" succeeds although the
    // HEX is absent.
    if (help) out.put(command.help);
    return help;
}

// The operands of a command that takes values, the bytes of each HEX
// gathered into storage: false when the help was asked for instead.
bool valueOperands(const Command& command, const Arguments& words, std::vector<std::string>& storage,
                   Arguments& gathered, Output& out) {
    // This list may go at the return: gathered refers to the characters of the command line or to
    // strings in storage, not to the list itself.
    Arguments operands;
    if (helpShown(command, words, operands, out)) return false;
    gatherHex(command, operands, storage, gathered);
    return true;
}

// Serves the commands whose answer is a single line. The same answer handler is used by batch
// mode, which adds the line end in the same way, so a change to a handler shows in both.
Status runAnswer(const Command& command, const Arguments& words, Output& out) {
    // The caller's storage must live as long as gathered, whose views may point into it; both last
    // until the answer is made.
    std::vector<std::string> storage;
    Arguments gathered;
    if (!valueOperands(command, words, storage, gathered, out)) return success;
    std::string text;
    // A wrong count or a bad value throws here, before anything is put into out, so a failed
    // command leaves no partial line.
    answer(command, gathered, text);
    text += '\n';
    out.put(text);
    return success;
}

// Kept apart from runAnswer because show writes to out itself instead of filling one string.
Status runShow(const Command& command, const Arguments& words, Output& out) {
    std::vector<std::string> storage;
    Arguments gathered;
    if (!valueOperands(command, words, storage, gathered, out)) return success;
    // The count is checked here since this path does not go through answer(). It follows the
    // gathering: twelve words of one byte each count as two values, because show's hexCount has no
    // limit.
    checkCount(command, gathered);
    return show(gathered, out);
}

// The table entry for "-" has no answer handler, so a batch line that says "-" is refused instead
// of starting batch mode inside itself.
Status runBatch(const Command& command, const Arguments& words, Output& out) {
    Arguments operands;
    if (helpShown(command, words, operands, out)) return success;
    // Both limits are 0 for this command: "real48 - x" fails with "- takes 0 arguments, got 1".
    checkCount(command, operands);
    // The lookup is passed as a function, so batch mode reaches the table without depending on
    // this file.
    return batch(out, findCommand);
}

// Each command's --help; its first line is its usage line. The manual page
// real48(1) says the same at more length.
const Command commands[] = {
    {"show", "HEX...", "every view of each value", 1, anyCount, anyCount,
     "real48 show HEX...\n"
     "  For each value: its bytes, sign, exponent byte and 40-bit mantissa, the shortest\n"
     "  decimal that converts back to it, its exact decimal value, the double it equals,\n"
     "  and its written form at width 17.\n",
     runShow, nullptr},
    {"write", "HEX [WIDTH [DECIMALS]]", "the field that writeReal writes", 1, 3, 1,
     "real48 write HEX [WIDTH [DECIMALS]]\n"
     "  The field that writeReal puts into a channel, fill blanks included.\n"
     "  WIDTH defaults to 17 and DECIMALS to -1 (no count of decimals); both -32768 to 32767.\n",
     runAnswer, answerWrite},
    {"digits", "HEX PRECISION", "the digits and exponent of realToDigits", 2, 2, 1,
     "real48 digits HEX PRECISION\n"
     "  D=<digits> E=<exponent>, as realToDigits gives them; PRECISION -11 to 11.\n",
     runAnswer, answerDigits},
    {"multiply", "HEX HEX", "the rounded product", 2, 2, 2,
     "real48 multiply HEX HEX\n"
     "  The product's bytes, or an error for an overflow (run-time error 205).\n",
     runAnswer, answerMultiply},
    {"from-integer", "N", "the Real48 of an integer", 1, 1, 0,
     "real48 from-integer N\n"
     "  The Real48 of N, from -2147483648 to 2147483647 (always exact).\n",
     runAnswer, answerFromInteger},
    {"from-decimal", "TEXT", "the Real48 nearest to a decimal", 1, 1, 0,
     "real48 from-decimal TEXT\n"
     "  The Real48 nearest to the decimal number TEXT ([+-]digits[.digits][e[+-]digits]),\n"
     "  computed exactly and rounded to 40 bits, an exact half away from zero; below the\n"
     "  smallest value it is zero, past the largest an error.\n",
     runAnswer, answerFromDecimal},
    {"from-double", "TEXT", "the Real48 nearest to a decimal's double", 1, 1, 0,
     "real48 from-double TEXT\n"
     "  The Real48 nearest to the IEEE double nearest to TEXT, written as for from-decimal;\n"
     "  past a double's range an error, below it a double's underflow to zero.\n",
     runAnswer, answerFromDouble},
    {"to-double", "HEX", "the double a value equals", 1, 1, 1,
     "real48 to-double HEX\n"
     "  The double the value equals (every Real48 is a double exactly), shortest form.\n",
     runAnswer, answerToDouble},
    {"dump", "FILE OPTION...", "fixed-size records of a file as CSV or JSON Lines", 1, 1, 0,
     "real48 dump FILE (--layout LAYOUT | --record-size N --column TYPE@OFFSET[:NAME]...) [OPTION...]\n"
     "  The file (- for standard input) as fixed-size records: a row per record, a cell per\n"
     "  column, as CSV with a header row or as JSON Lines. Streams: rows are written as\n"
     "  records are read, in bounded memory.\n"
     "  --layout=NAME:TYPE,...  columns packed in order from the start of each record; the\n"
     "                       record size defaults to their sum\n"
     "  --layout-file=FILE   the record's declaration, a field a line: arrays, records,\n"
     "                       variant parts, padding, offsets (see real48 layout --help)\n"
     "  --layout-text=TEXT   the same inline, lines also separated by ';'\n"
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
     "  --jobs=N             convert on N threads (default: the cores it may run on),\n"
     "                       rows written in record order, the same as with --jobs=1\n"
     "  --quiet              no progress display on a terminal\n"
     "  Types, little-endian: real48; i8 u8 i16 u16 i32 u32 i64; f32 f64 f80; bool; char;\n"
     "  string[N] (a length byte and N bytes); chars[N] (N bytes); hex[N] (N bytes in hex);\n"
     "  fatdate fattime fatdatetime (packed, as 1990-01-07T13:45:08); set[LO..HI] (1 5 7).\n"
     "  A cell that cannot be decoded is reported, left empty, and the status is 1.\n"
     "  Example: real48 dump items.dat --skip 4 --layout id:u16,name:string[20],price:real48 \\\n"
     "             --record-size 32\n",
     dump, nullptr},
    {"load", "FILE OPTION...", "rows of CSV or JSON Lines back into records", 1, 1, 0,
     "real48 load FILE (--layout LAYOUT | --record-size N --column TYPE@OFFSET[:NAME]...) -o OUT [OPTION...]\n"
     "  The way back from dump: each row of FILE (- for standard input) becomes a record of\n"
     "  OUT, each cell converted exactly into its column's bytes. The header names the\n"
     "  columns; other header columns are ignored. OUT is replaced only when every row\n"
     "  has converted; a failed load leaves it as it was.\n"
     "  -o, --output=OUT     the file written (required; - for standard output); a link is\n"
     "                       followed, a FIFO, a character device or a descriptor written\n"
     "                       into, a directory refused; one load at a time holds its lock\n"
     "  --template=ORIGINAL  each row edits the original's record its record cell names\n"
     "                       (a 'Record' or ' record' is refused); bytes no column covers\n"
     "                       stay, and so does a cell equal to the original's value, or\n"
     "                       empty where the original's field has no text: dump, then load\n"
     "                       --template gives the file back byte for byte, sorted or not.\n"
     "                       A row for every record, each once, unless:\n"
     "  --keep-other-records the records no row names stay as they are\n"
     "  --drop-other-records the records no row names are left out (rows in record order)\n"
     "  --rows-in-record-order  rows without a record column are the original's records\n"
     "                       0, 1, 2, ... in their order (without it they are refused)\n"
     "  --break-hard-links   replace OUT though other names link to it (they keep the old)\n"
     "  --replace-protected  replace OUT though this user may not write it, or though it\n"
     "                       cannot keep its owner or group (it is then this user's)\n"
     "  --quiet              no progress display on a terminal\n"
     "  --layout, --layout-file, --layout-text, --column, --field, --record-size, --skip,\n"
     "  --format, --encoding, --jobs\n"
     "                       as for dump\n"
     "  Example: real48 load items.csv --skip 4 --layout id:u16,name:string[20],price:real48 \\\n"
     "             --record-size 32 --template items.dat -o items.dat\n",
     load, nullptr},
    {"layout", "OPTION...", "where each column of a layout lies", 0, 0, 0,
     "real48 layout (--layout-file FILE | --layout-text TEXT | --layout LAYOUT | --record-size N --column ...)\n"
     "  Every column of the layout, as dump and load take it: its offset, size, type and\n"
     "  full name (and, for a variant part's field, the tag's values it is present for),\n"
     "  then the record size, to be held against the program's declaration.\n"
     "  --format=FORMAT      table (default) or jsonl (an object per column, then one of\n"
     "                       the record size and the count of columns)\n"
     "  The options of the record as for dump.\n"
     "  Example: real48 layout --layout-text 'id: u16; months: array[1..12] of real48'\n",
     layoutTable, nullptr},
    {"-", "", "batch mode: commands from standard input", 0, 0, 0,
     "real48 -\n"
     "  Batch mode: each line of standard input is a command without the leading real48\n"
     "  (write, digits, multiply, from-integer, from-decimal, from-double, to-double); each\n"
     "  gets one line of answer, a bad line one line beginning with error:. Blank lines and\n"
     "  lines beginning with # get none. Answers are written out before each wait for input.\n",
     runBatch, nullptr},
};

// The tool's --help, each command's line in it from the table.
std::string overview() {
    // Only the list of commands is built from the table. The usage lines above it and the notes
    // and exit statuses below it are fixed text, to be changed by hand when the behaviour changes.
    std::string text =
        "Usage: real48 COMMAND [ARGUMENT...]\n"
        "       real48 COMMAND --help\n"
        "       real48 --help | --version\n"
        "Inspect, convert and write six-byte reals. A real is its six bytes as 12\n"
        "hexadecimal digits, byte 0 first (blanks between bytes allowed).\n"
        "\n"
        "Commands:\n";
    // "write HEX [WIDTH [DECIMALS]]" has 28 characters and with two blanks fills the 30 exactly; a
    // longer synopsis needs a larger number here to keep the summaries aligned.
    constexpr std::size_t column = 30;  // where the summaries begin, after the two blanks of indent
    // Commands appear in the order of the table, so moving an entry there moves its line in the
    // help.
    for (const Command& command : commands) {
        // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict)
        // of a literal added before a temporary string.
        std::string synopsis(command.name);
        if (!command.operands.empty()) {
            synopsis += ' ';
            synopsis += command.operands;
        }
        // Pads to the column, or by two blanks where the synopsis is too long for it, so a summary
        // never touches the operands: "show HEX..." has 11 characters and gets 19 blanks.
        synopsis.resize(std::max(synopsis.size() + 2, column), ' ');
        text += "  ";
        text += synopsis;
        text += command.summary;
        text += '\n';
    }
    text +=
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
    return text;
}

// The options before a command.
const option globalOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Names are compared whole: a command cannot be abbreviated as a long option can. The pointer
// leads into the constant table and stays valid for the life of the program. Null means an unknown
// name, which both run and batch mode turn into a usage failure.
const Command* findCommand(std::string_view name) {
    for (const Command& command : commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

Status run(int argc, char** argv, Output& out) {
    // The words are views of the strings in argv, which outlast the run, so operands taken from
    // them need no copies.
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    if (words.empty()) {
        // Without any word the help goes to standard error with the usage status; when asked for
        // with --help it goes through out with success. A script that reads the output is thus not
        // handed help text by mistake.
        std::fputs(overview().c_str(), stderr);
        return usageFailure;
    }
    const std::string_view first = words[0];
    // This must come before the lookup, or --help and --version would be reported as unknown
    // commands.
    if (looksLikeOption(first)) {
        bool help = false;
        bool version = false;
        Arguments operands;
        // globalOptions has two entries, 'h' and 'V', so whatever is not 'h' sets version. A third
        // option would need its own case here.
        parseOptions(
            words, globalOptions, "+:h", [&](int option, std::string_view) { (option == 'h' ? help : version) = true; },
            operands);
        // Help wins when both are given, in either order: "real48 --version --help" prints only
        // the help.
        if (help) {
            out.put(overview());
        } else if (version) {
            out.put("real48 " REAL48_VERSION "\n");
        } else {
            // Options were parsed but neither flag was set. failUsage does not return, so the
            // success below is reached only after help or version has been put out.
            failUsage("a command comes first\nTry 'real48 --help'");
        }
        return success;
    }
    const Command* command = findCommand(first);
    // The running command is not named yet, so this message carries the plain prefix "real48".
    if (command == nullptr) failUsage("unknown command " + quoted(first) + "\nTry 'real48 --help'");
    // From here on error messages begin with "real48 NAME". Batch mode does not call this for its
    // lines, so the name stays that of the command line's command.
    beginCommand(*command);
    // Handlers expect the words after the name. For "real48 write A1B2C3D4E5F6 10" that leaves two
    // words, the HEX and the width.
    const std::vector<std::string_view> rest(words.begin() + 1, words.end());
    // The handler's status is returned unchanged; a Failure it throws is not caught here and
    // passes to the caller of run.
    return command->run(*command, rest, out);
}

}  // namespace real48tool

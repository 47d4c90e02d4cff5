// CSV and JSON Lines: the writers' quoting and escapes, and the readers on
// tricky cells, fed in pieces of every size so that no rule depends on where
// the input's reads happen to end.
#include "records/records_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using real48tool::CsvReader;
using real48tool::JsonLinesReader;
using real48tool::JsonValue;
using real48tool::RecordsTextError;

// A source that hands out the text at most piece bytes at a time.
real48tool::ReadSome pieces(std::string text, std::size_t piece) {
    // Held by a shared pointer, so that copies of the lambda go on from one common position, and
    // the lambda can move it without being mutable.
    auto position = std::make_shared<std::size_t>(0);
    // The lambda owns the text, so a caller may pass a temporary string and let the reader outlive
    // it.
    return [text = std::move(text), piece, position](char* data, std::size_t size) {
        // Never more than what is left, so the subtraction cannot wrap. At the end of the text n
        // is 0, and that 0 is how the source reports the end of the input.
        const std::size_t n = std::min({piece, size, text.size() - *position});
        std::memcpy(data, text.data() + *position, n);
        *position += n;
        return n;
    };
}

// A piece of 1 puts every CRLF, doubled quote and byte order mark across two or more reads; 2, 3
// and 7 move the cuts about. 65536 exceeds the short cases, so there only the size the reader asks
// for can cut them.
constexpr std::size_t pieceSizes[] = {1, 2, 3, 7, 65536};

using Records = std::vector<std::vector<std::string>>;

// Collects all records up to the end of the text. With lines given, it also appends the line
// number that the reader reports after each record. A RecordsTextError is left to the caller.
Records readCsv(const std::string& text, std::size_t piece, std::vector<std::size_t>* lines = nullptr) {
    CsvReader reader(pieces(text, piece));
    Records records;
    // Reused for every record, so next has to replace the cells of the record before and not add
    // to them.
    std::vector<std::string> cells;
    while (reader.next(cells)) {
        records.push_back(cells);
        if (lines != nullptr) lines->push_back(reader.line());
    }
    return records;
}

// The angle brackets make blanks and line ends at the edges of a cell visible in a failure
// message. The "<" put in first also shows that appendCsvCell appends and leaves earlier text
// alone.
std::string csvCell(std::string_view cell) {
    std::string out = "<";
    real48tool::appendCsvCell(cell, out);
    return out + ">";
}

TEST(CsvCell, QuotedOnlyWhereItMustBe) {
    struct Case {
        std::string cell;
        std::string written;
    };
    // A comma, a quote, a CR, an LF, or a blank or tab at either end calls for quotes; a blank in
    // the middle or a NUL does not. A cell of one quote becomes four: the opening one, the doubled
    // one and the closing one.
    const Case cases[] = {
        {"", "<>"},
        {"plain", "<plain>"},
        {"1.5e+10", "<1.5e+10>"},
        {"a,b", "<\"a,b\">"},
        {"say \"hi\"", "<\"say \"\"hi\"\"\">"},
        {"\"", "<\"\"\"\">"},
        {"two\r\nlines", "<\"two\r\nlines\">"},
        {"lf\n", "<\"lf\n\">"},
        {"cr\r", "<\"cr\r\">"},
        {" lead", "<\" lead\">"},
        {"trail\t", "<\"trail\t\">"},
        {"in side", "<in side>"},
        {"\u00E9\u2502", "<\u00E9\u2502>"},
        {std::string("nul\0byte", 8), std::string("<nul\0byte>", 10)},
    };
    for (const Case& c : cases) EXPECT_EQ(csvCell(c.cell), c.written) << c.cell;
}

TEST(CsvReader, TrickyCellsAtEveryPieceSize) {
    struct Case {
        const char* what;
        // A std::string, so that the NUL case can give its length of 6 and keep the bytes after
        // the NUL.
        std::string text;
        Records records;
    };
    // Commas separate cells, so ",," makes three empty ones, and an empty line still makes a
    // record of one empty cell. The three mark bytes are dropped only when complete: two of them
    // alone come back as a cell.
    const Case cases[] = {
        {"nothing", "", {}},
        {"one cell, no line end", "a", {{"a"}}},
        {"CRLF ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"LF ends, last line without one", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"empty cells", ",,\n,\n", {{"", "", ""}, {"", ""}}},
        {"an empty line is one empty cell", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"quoted commas and quotes", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}},
        {"CRLF and LF inside quotes", "\"x\r\ny\",\"p\nq\"\r\nlast\r\n", {{"x\r\ny", "p\nq"}, {"last"}}},
        {"quoted empty cell", "\"\",\"\"\"\"", {{"", "\""}}},
        {"quoted cell at the very end", "a,\"b\"", {{"a", "b"}}},
        {"blanks kept", " a , b \n", {{" a ", " b "}}},
        {"byte order mark skipped", "\xEF\xBB\xBFrecord,x\n1,2\n", {{"record", "x"}, {"1", "2"}}},
        {"byte order mark alone", "\xEF\xBB\xBF", {}},
        {"part of a mark is data", "\xEF\xBB", {{"\xEF\xBB"}}},
        {"NUL bytes are data", std::string("a\0b,c\n", 6), {{std::string("a\0b", 3), "c"}}},
    };
    for (const Case& c : cases) {
        // The expected records are the same for all piece sizes; the size in the message tells
        // which cut upset the reader.
        for (const std::size_t piece : pieceSizes) {
            EXPECT_EQ(readCsv(c.text, piece), c.records) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(CsvReader, LinesOfRecordsCountTheLineEndsInsideQuotes) {
    std::vector<std::size_t> lines;
    readCsv("h1,h2\r\n\"a\nb\nc\",x\r\nnext,y\n\n\"\r\n\"\nend", 5, &lines);
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 5, 6, 7, 9}));
}

// Named once because three cases expect it, after a space as well as after a tab.
constexpr const char* blankAfterQuote =
    "a blank after the closing quote of a cell (a comma or the line end comes right after it; a blank that belongs "
    "to the text goes inside the quotes)";

TEST(CsvReader, MalformedTextNamesItsLine) {
    struct Case {
        std::string text;
        std::size_t line;
        const char* reason;
    };
    // The line is mostly that of the offending character: the blank after a cell of two lines is
    // on 3. For a cell never closed it is the line of the opening quote, also 3, although the text
    // runs on beyond it.
    const Case cases[] = {
        {"a,b\nc\"d,e\n", 2, "a quote inside a cell that does not begin with one"},
        {"ok\n\"a\"b\n", 2, "a quote inside a quoted cell that is not doubled"},
        {"ok\n\"a\" ,b\n", 2, blankAfterQuote},
        {"ok\n\"a\"\t\n", 2, blankAfterQuote},
        {"ok\n\"a\nb\" \n", 3, blankAfterQuote},
        {"ok\nok\n\"open\nstill\n", 3, "a quoted cell not closed"},
        {"a\rb\n", 1, "a CR that is not followed by LF outside quotes"},
        {"x\n\"two\nlines\"\"x\"y\n", 3, "a quote inside a quoted cell that is not doubled"},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : pieceSizes) {
            try {
                readCsv(c.text, piece);
                // ADD_FAILURE records the failure without throwing, so the catch below is not
                // entered and the remaining cases still run.
                ADD_FAILURE() << "read without error: " << c.text;
            } catch (const RecordsTextError& error) {
                EXPECT_EQ(error.line(), c.line) << c.text;
                EXPECT_EQ(error.reason(), c.reason) << c.text;
                EXPECT_EQ(std::string(error.what()), "line " + std::to_string(c.line) + ": " + c.reason);
            }
        }
    }
}

TEST(CsvReader, AnEmptyLineIsToldFromAnEmptyQuotedCell) {
    for (const std::size_t piece : pieceSizes) {
        // Both kinds of line give one empty cell, so readCsv could not tell them apart. The test
        // therefore drives the reader itself and asks blank() after each record, before the next
        // call moves on.
        CsvReader reader(pieces("a\n\n\"\"\n\r\nb", piece));
        std::vector<std::string> cells;
        std::vector<bool> blanks;
        while (reader.next(cells)) blanks.push_back(reader.blank());
        EXPECT_EQ(blanks, (std::vector<bool>{false, true, false, true, false})) << piece;
    }
}

TEST(CsvReader, ARecordBeyondTheLimitIsMalformed) {
    // Unquoted text one character over the limit. The short first record shows that it is the
    // single record that is measured, not a fault at the start.
    std::string text = "ok\n" + std::string(real48tool::recordTextLimit + 1, 'x');
    EXPECT_THROW(readCsv(text, 65536), RecordsTextError);
    // The cell's text is exactly the limit here, but the two quotes around it count as well and
    // make the record too long.
    text = "ok\n\"" + std::string(real48tool::recordTextLimit, 'x') + "\"";
    EXPECT_THROW(readCsv(text, 65536), RecordsTextError);
    // limit - 2 characters, the comma and the y add up to the limit, which is still accepted;
    // together with "ok" that makes two records.
    text = "ok\n" + std::string(real48tool::recordTextLimit - 2, 'x') + ",y";  // the limit itself
    EXPECT_EQ(readCsv(text, 65536).size(), 2U);
}

TEST(CsvReader, WrittenCellsReadBack) {
    // Cells that would be misread if written bare, with plain ones between them. The empty first
    // cell and the blank one are told apart only by the commas and quotes written around them.
    const std::vector<std::string> cells = {"", " ", "a,b", "\"", "\r\n", "x\"\"y", "\u00E9", ",", "\n\n"};
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) text += ',';
        real48tool::appendCsvCell(cells[i], text);
    }
    text += "\r\n";
    // What is expected is one record holding all nine cells, although some of them contain line
    // ends.
    for (const std::size_t piece : pieceSizes) EXPECT_EQ(readCsv(text, piece), Records{cells});
}

TEST(CsvReader, ReadsACStream) {
    std::FILE* file = std::tmpfile();
    // Stops the test here, since the stdio calls below need a real stream.
    ASSERT_NE(file, nullptr);
    std::fputs("a,\"b\r\nc\"\n1,2", file);
    // Besides going back to the start, a repositioning call is what the C standard requires
    // between writing a stream and reading it.
    std::rewind(file);
    CsvReader reader(file);
    std::vector<std::string> cells;
    ASSERT_TRUE(reader.next(cells));
    EXPECT_EQ(cells, (std::vector<std::string>{"a", "b\r\nc"}));
    ASSERT_TRUE(reader.next(cells));
    EXPECT_EQ(cells, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(reader.line(), 3U);
    EXPECT_FALSE(reader.next(cells));
    // Closed only after the last call of next, because the reader takes its input from this
    // stream. Closing also removes the temporary file.
    std::fclose(file);
}

TEST(CsvReader, Throughput) {
    // A million short lines like a typed dump's: numbers, a quoted text.
    std::string line = "123,-1.5e+10,\"Harga, \"\"x\"\"\",0.0001220703125,ab01ff\r\n";
    std::string text;
    // Each line has five cells, as the comma inside the quotes separates nothing, so 200000 lines
    // give the 1000000 cells expected below.
    for (int i = 0; i < 200000; ++i) text += line;
    // Taken after the text is built, but the copy of the text that pieces receives still falls
    // within the measured time.
    const auto start = std::chrono::steady_clock::now();
    CsvReader reader(pieces(text, 65536));
    std::vector<std::string> cells;
    std::size_t count = 0;
    while (reader.next(cells)) count += cells.size();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(count, 1000000U);
    // The speed is only printed, in units of 1000000 bytes, and no limit is set on it: a slow
    // machine cannot fail the test, which checks the cell count alone.
    std::printf("CSV reading: %.0f MB/s (%zu bytes in %.3f s)\n", static_cast<double>(text.size()) / took.count() / 1e6,
                text.size(), took.count());
}

// Starts from an empty string because appendJsonString adds to what is there; the result includes
// the quotes around the text.
std::string jsonString(std::string_view text) {
    std::string out;
    real48tool::appendJsonString(text, out);
    return out;
}

TEST(JsonString, Escapes) {
    struct Case {
        std::string text;
        std::string written;
    };
    // DEL and the two-byte controls C2 80 and C2 9F become escapes, but C2 A0 passes unchanged,
    // which fixes the upper end of the escaped range at U+009F.
    const Case cases[] = {
        {"", "\"\""},
        {"plain \u00E9 \U0001F600", "\"plain \u00E9 \U0001F600\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\"\\u0080\\u009f\xC2\xA0\""},
        {"\x1b[31m", "\"\\u001b[31m\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.written) << c.text;
}

TEST(JsonString, NumbersByJsonsGrammar) {
    // Minus zero, a capital E and an exponent without a sign are all within the grammar; a plus
    // sign is accepted only in the exponent.
    for (const char* good : {"0", "-0", "12", "1.5", "-1.5e+10", "1E5", "1e-5", "0.0001"}) {
        EXPECT_TRUE(real48tool::isJsonNumber(good)) << good;
    }
    for (const char* bad :
         {"", "-", "01", "+1", ".5", "5.", "1e", "1e+", "nan", "inf", "-inf", "0x1F", "1 ", "1.5.5"}) {
        EXPECT_FALSE(real48tool::isJsonNumber(bad)) << bad;
    }
}

using Fields = std::vector<std::pair<std::string, JsonValue>>;

// Flattens a pair of name and JsonValue, so that == compares name, kind and text at once: the
// number 1 and the string "1" differ by kind.
struct Member {
    std::string name;
    JsonValue::Kind kind;
    std::string text;
    bool operator==(const Member&) const = default;
};

// Runs the reader to its end at one piece size, keeping objects and members in the order of the
// text. The line numbers are gathered only when the caller passes a vector.
std::vector<std::vector<Member>> readJson(const std::string& text, std::size_t piece,
                                          std::vector<std::size_t>* lines = nullptr) {
    JsonLinesReader reader(pieces(text, piece));
    std::vector<std::vector<Member>> objects;
    Fields fields;
    while (reader.next(fields)) {
        std::vector<Member> members;
        for (const auto& [name, value] : fields) members.push_back({name, value.kind, value.text});
        objects.push_back(members);
        if (lines != nullptr) lines->push_back(reader.line());
    }
    return objects;
}

TEST(JsonLinesReader, FlatObjectsAtEveryPieceSize) {
    using K = JsonValue::Kind;
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<Member>> objects;
    };
    // The surrogate case needs its explicit length of 18 bytes, since a NUL stands after the first
    // 9 and would otherwise cut the expected string there.
    const Case cases[] = {
        {"nothing", "", {}},
        {"empty object", "{}\n", {{}}},
        {"every kind of value",
         "{\"record\":1,\"a\":\"x\",\"b\":-1.5e+10,\"c\":true,\"d\":false,\"e\":null}\n",
         {{{"record", K::number, "1"},
           {"a", K::string, "x"},
           {"b", K::number, "-1.5e+10"},
           {"c", K::boolean, "true"},
           {"d", K::boolean, "false"},
           {"e", K::null, "null"}}}},
        {"blanks, CRLF and a last line without an end",
         " { \"a\" : 1 , \"b\" :\t\"y\" } \r\n{\"a\":2}",
         {{{"a", K::number, "1"}, {"b", K::string, "y"}}, {{"a", K::number, "2"}}}},
        {"blank lines skipped",
         "\n{\"a\":1}\n  \n\r\n{\"a\":2}\n\n",
         {{{"a", K::number, "1"}}, {{"a", K::number, "2"}}}},
        {"escapes", "{\"s\":\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\"}", {{{"s", K::string, "q\"b\\s/\b\f\n\r\t"}}}},
        {"\\u escapes, a surrogate pair and NUL",
         "{\"s\":\"\\u00e9\\u20AC\\ud83d\\ude00\\u0000\\uD800\\uDC00\\udbff\\udfff\"}",
         {{{"s", K::string, std::string("\u00E9\u20AC\U0001F600\0\U00010000\U0010FFFF", 18)}}}},
        {"UTF-8 as it is, escaped names",
         "{\"\\u00e9t\u00e9\":\"\u2502\"}",
         {{{"\u00E9t\u00E9", K::string, "\u2502"}}}},
        {"byte order mark skipped", "\xEF\xBB\xBF{\"a\":0}", {{{"a", K::number, "0"}}}},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : pieceSizes) {
            EXPECT_EQ(readJson(c.text, piece), c.objects) << c.what << ", pieces of " << piece;
        }
    }
    std::vector<std::size_t> lines;
    // Blank lines give no object but move the count on, so the three objects report 1, 3 and 5.
    readJson("{}\n\n{}\r\n \n{}", 4, &lines);
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 3, 5}));
}

TEST(JsonLinesReader, MalformedLinesAreNamed) {
    struct Case {
        std::string line;
        const char* reason;
    };
    // Expected texts are compared whole, so rewording a reason in the reader means changing it
    // here. A high surrogate is refused whether a quote, a plain character or an escape that is no
    // low surrogate follows it.
    const Case cases[] = {
        {"[1]", "a line that is not a JSON object"},
        {"\"a\"", "a line that is not a JSON object"},
        {"{\"a\":1", "a member not followed by ',' or '}'"},
        {"{\"a\":1,}", "a member name that is not a string"},
        {"{a:1}", "a member name that is not a string"},
        {"{\"a\" 1}", "a member name without ':'"},
        {"{\"a\":{}}", "a nested object or array"},
        {"{\"a\":[1]}", "a nested object or array"},
        {"{\"a\":01}", "a member not followed by ',' or '}'"},
        {"{\"a\":+1}", "a value that is not a string, number, true, false or null"},
        {"{\"a\":nan}", "a value that is not a string, number, true, false or null"},
        {"{\"a\":True}", "a value that is not a string, number, true, false or null"},
        {"{\"a\":1,\"a\":2}", "the member \"a\" given twice"},
        {"{\"a\":1} x", "text after the object"},
        {"{\"a\":1}{}", "text after the object"},
        {"{\"a\":\"open}", "a string not closed on its line"},
        {"{\"a\":\"tab\there\"}", "a control character inside a string"},
        {"{\"a\":\"\\x41\"}", "an unknown escape in a string"},
        {"{\"a\":\"\\u12\"}", "a \\u escape without four hexadecimal digits"},
        {"{\"a\":\"\\u12G4\"}", "a \\u escape without four hexadecimal digits"},
        {"{\"a\":\"\\ude00\"}", "a low surrogate without a high one before it"},
        {"{\"a\":\"\\ud83d\"}", "a high surrogate without a low one after it"},
        {"{\"a\":\"\\ud83dx\"}", "a high surrogate without a low one after it"},
        {"{\"a\":\"\\ud83d\\u0041\"}", "a high surrogate without a low one after it"},
        {"{\"a\":\"\xC3(\"}", "a string that is not UTF-8"},
        {"{\"\xFF\":1}", "a string that is not UTF-8"},
    };
    for (const Case& c : cases) {
        try {
            readJson("{}\n\n" + c.line + "\n{}\n", 3);
            ADD_FAILURE() << "read without error: " << c.line;
        } catch (const RecordsTextError& error) {
            EXPECT_EQ(error.line(), 3U) << c.line;
            EXPECT_EQ(error.reason(), c.reason) << c.line;
        }
    }
}

TEST(JsonLinesReader, ALineBeyondTheLimitIsMalformed) {
    // The limit holds for the whole line: its string is just the limit long, and the braces, name,
    // colon and quotes add 8 characters.
    const std::string text = "{}\n{\"a\":\"" + std::string(real48tool::recordTextLimit, 'x') + "\"}\n";
    try {
        readJson(text, 65536);
        ADD_FAILURE() << "read without error";
    } catch (const RecordsTextError& error) {
        EXPECT_EQ(error.line(), 2U);
    }
}

TEST(JsonLinesReader, WrittenStringsReadBack) {
    // Picked to need escapes on the way out and to lose them on the way in. The bytes C2 85 are
    // U+0085, which is written as an escape and must come back as the same two bytes.
    const std::string texts[] = {"", "\"\\", std::string("\0\x01\x7f", 3), "\xC2\x85\u00E9\U0001F600", "\r\n\t"};
    std::string line = "{";
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (i > 0) line += ',';
        real48tool::appendJsonString("m" + std::to_string(i), line);
        line += ':';
        real48tool::appendJsonString(texts[i], line);
    }
    line += "}\n";
    const auto objects = readJson(line, 7);
    ASSERT_EQ(objects.size(), 1U);
    // Checked before the loop, which would otherwise index past the members that were read.
    ASSERT_EQ(objects[0].size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(objects[0][i].text, texts[i]) << i;
}

}  // namespace

// CSV: the writer's quoting, and the reader on tricky cells, fed in pieces
// of every size.
#include "records/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pieces.h"
#include "records/records_in_place.h"

namespace {

using real48tool::CsvReader;
using real48tool::RecordsTextError;
using records_test::pieces;
using records_test::pieceSizes;

using Records = std::vector<std::vector<std::string>>;

// Reads the whole text through a CsvReader that is handed it in pieces of the given size. When
// lines is given, it gets one entry for each record, in the same order. A RecordsTextError leaves
// through here with nothing returned, which is what the tests of malformed text wait for.
Records readCsv(const std::string& text, std::size_t piece, std::vector<std::size_t>* lines = nullptr) {
    CsvReader reader(pieces(text, piece));
    Records records;
    std::vector<std::string> cells;
    while (reader.next(cells)) {
        records.push_back(cells);
        if (lines != nullptr) lines->push_back(reader.line());
    }
    return records;
}

// The angle brackets make blanks and line ends at the edges of a cell visible in a failure
// message. As out already holds "<", they also show that appendCsvCell adds to its output instead
// of replacing it, and that its choice to quote rests on the cell alone.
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
    // Blanks and tabs call for quotes only at the ends of a cell, so "in side" stays bare. A lone
    // quote becomes four: one pair around the cell and the quote itself doubled. The NUL row needs
    // explicit lengths, since a string built from a plain literal would stop at the NUL: 8 bytes
    // in, 10 with the brackets.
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
        std::string text;
        Records records;
    };
    // No text at all gives no record, whereas an empty line gives a record of one empty cell. A
    // final line end closes the last record and starts no further one. Two bytes of a byte order
    // mark at the end of the text must come back as data, so the reader cannot drop them before it
    // has seen the third.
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
        // Control pictures, as dump writes NUL and CR: three bytes of UTF-8
        // that the pieces may part.
        {"control pictures and an LF", "\"a\u240D\nb\",\u2400\u2400\n", {{"a\u240D\nb", "\u2400\u2400"}}},
    };
    for (const Case& c : cases) {
        // The result must not depend on where the pieces part: between CR and LF, between the two
        // quotes of a doubled one, or inside the byte order mark.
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

constexpr const char* blankAfterQuote =
    "a blank after the closing quote of a cell (a comma or the line end comes right after it; a blank that belongs "
    "to the text goes inside the quotes)";

TEST(CsvReader, MalformedTextNamesItsLine) {
    struct Case {
        std::string text;
        std::size_t line;
        const char* reason;
    };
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
        // An empty line and a quoted empty cell both give one empty cell, so only blank() tells
        // them apart. The five records are a, an LF alone, a quoted empty cell, a CRLF alone, and
        // b without a line end.
        CsvReader reader(pieces("a\n\n\"\"\n\r\nb", piece));
        std::vector<std::string> cells;
        std::vector<bool> blanks;
        while (reader.next(cells)) blanks.push_back(reader.blank());
        EXPECT_EQ(blanks, (std::vector<bool>{false, true, false, true, false})) << piece;
    }
}

TEST(CsvReader, ARecordBeyondTheLimitIsMalformed) {
    std::string text = "ok\n" + std::string(real48tool::recordTextLimit + 1, 'x');
    EXPECT_THROW(readCsv(text, 65536), RecordsTextError);
    // The cell's own text is exactly the limit here; the two quotes around it count too and take
    // the record over.
    text = "ok\n\"" + std::string(real48tool::recordTextLimit, 'x') + "\"";
    EXPECT_THROW(readCsv(text, 65536), RecordsTextError);
    text = "ok\n" + std::string(real48tool::recordTextLimit - 2, 'x') + ",y";  // the limit itself
    EXPECT_EQ(readCsv(text, 65536).size(), 2U);
}

TEST(CsvReader, WrittenCellsReadBack) {
    // The first cell is empty, so the line begins with a comma. Quotes inside a cell are each
    // doubled, so the pair in x""y is written as four.
    const std::vector<std::string> cells = {"", " ", "a,b", "\"", "\r\n", "x\"\"y", "\u00E9", ",", "\n\n"};
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) text += ',';
        real48tool::appendCsvCell(cells[i], text);
    }
    text += "\r\n";
    for (const std::size_t piece : pieceSizes) EXPECT_EQ(readCsv(text, piece), Records{cells});
}

TEST(CsvReader, LongRecordsOfCellsOfEveryLengthReadBack) {
    // Records of many cells, longer than the reader's windows, so that
    // cells and quoted texts begin, end and straddle them anywhere.
    std::mt19937 random(64);
    // The comma, the quote and the LF force quotes anywhere in a cell, the blank only at its ends,
    // and the letters not at all. The seed is fixed and the raw generator output is used, so each
    // run builds the same text.
    const std::string alphabet = "ab,\"\n x";
    Records records;
    std::string text;
    for (int r = 0; r < 300; ++r) {
        std::vector<std::string> cells(1 + random() % 24);
        for (std::string& cell : cells) {
            const std::size_t length = random() % 3 == 0 ? 0 : random() % 40;
            // Mostly plain; now and then a byte that must be quoted.
            for (std::size_t k = 0; k < length; ++k) {
                cell +=
                    random() % 12 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>('c' + random() % 20);
            }
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) text += ',';
            real48tool::appendCsvCell(cells[i], text);
        }
        text += '\n';
        records.push_back(cells);
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}, text.size()}) {
        EXPECT_EQ(readCsv(text, piece), records) << piece;
    }
}

TEST(CsvSplit, QuotesAreCountedAndRecordsEndOutsideThem) {
    // Texts up to 10,000 bytes, from no quote to nothing but quotes, so that
    // every way of counting (blocks, words, bytes) and its limits are met.
    std::mt19937 random(34);
    // The density is the number of quotes expected in 256 bytes: 0 gives none and 256 gives
    // nothing else, so no line ends either. The sizes start at 0, which covers the empty text, and
    // roughly triple.
    for (const unsigned density : {0U, 1U, 8U, 64U, 256U}) {
        for (std::size_t size = 0; size < 10000; size = size * 3 + 1 + random() % 17) {
            std::string text;
            for (std::size_t k = 0; k < size; ++k) {
                const unsigned roll = random() % 256;
                text += roll < density ? '"' : roll % 16 == 0 ? '\n' : 'a';
            }
            ASSERT_EQ(real48tool::countQuotes(text),
                      static_cast<std::size_t>(std::count(text.begin(), text.end(), '"')))
                << density << " " << size;
            // The last line end with an even number of quotes before it.
            std::size_t want = 0;
            std::size_t quotes = 0;
            for (std::size_t k = 0; k < text.size(); ++k) {
                if (text[k] == '"') ++quotes;
                // Doubled quotes add two and leave the parity alone, so an odd count means inside
                // a quoted cell. In a"\n"\nb the LF at offset 2 has one quote before it and is
                // passed over; the one at 4 has two, so the result is 5. It stays 0 when no record
                // ends.
                if (text[k] == '\n' && quotes % 2 == 0) want = k + 1;
            }
            ASSERT_EQ(real48tool::lastCsvRecordEnd(text), want) << density << " " << size;
        }
    }
}

TEST(CsvReader, ReadsACStream) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("a,\"b\r\nc\"\n1,2", file);
    // A stream that has been written to must be repositioned before it is read. tmpfile opens in
    // binary mode, so the CRLF inside the quotes arrives unchanged.
    std::rewind(file);
    CsvReader reader(file);
    std::vector<std::string> cells;
    ASSERT_TRUE(reader.next(cells));
    EXPECT_EQ(cells, (std::vector<std::string>{"a", "b\r\nc"}));
    ASSERT_TRUE(reader.next(cells));
    EXPECT_EQ(cells, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(reader.line(), 3U);
    EXPECT_FALSE(reader.next(cells));
    std::fclose(file);
}

TEST(CsvReader, Throughput) {
    // A million short lines like a typed dump's: numbers, a quoted text.
    std::string line = "123,-1.5e+10,\"Harga, \"\"x\"\"\",0.0001220703125,ab01ff\r\n";
    std::string text;
    for (int i = 0; i < 200000; ++i) text += line;
    // The text is built before the clock starts, so the time covers only the making of the reader
    // and the reading.
    const auto start = std::chrono::steady_clock::now();
    CsvReader reader(pieces(text, 65536));
    std::vector<std::string> cells;
    std::size_t count = 0;
    while (reader.next(cells)) count += cells.size();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Five cells on each of 200000 lines. The speed is only printed, so a slow machine does not
    // fail the test; the count is what is checked.
    EXPECT_EQ(count, 1000000U);
    std::printf("CSV reading: %.0f MB/s (%zu bytes in %.3f s)\n", static_cast<double>(text.size()) / took.count() / 1e6,
                text.size(), took.count());
}

}  // namespace

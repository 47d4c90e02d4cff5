// JSON Lines: the writer's escapes, and the reader on tricky objects, fed
// in pieces of every size.
#include "records/jsonl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pieces.h"
#include "records/records_in_place.h"

namespace {

using real48tool::JsonLinesReader;
using real48tool::JsonValue;
using real48tool::RecordsTextError;
using records_test::pieces;
using records_test::pieceSizes;

// appendJsonString adds to the end of its second argument, quotes included, so each call here
// starts from an empty string and returns one literal alone.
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
    // Case holds std::string so that a NUL can be part of the text; that row gives its length, 4,
    // because a bare literal would end at its first byte. U+0080 and U+009F are the ends of the
    // second range of controls and are escaped, while U+00A0, just past it, is written as its two
    // UTF-8 bytes.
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

// isJsonNumber judges the whole text, so a valid number with a blank after it, "1 ", is refused,
// and so is a second fraction in "1.5.5". The accepted ones include lengths beyond what a 64-bit
// integer or a double holds exactly, since only the grammar counts.
TEST(JsonString, NumbersByJsonsGrammar) {
    for (const char* good : {"0", "-0", "12", "1.5", "-1.5e+10", "1E5", "1e-5", "0.0001", "12345678901234567890",
                             "-1234567.1234567890123e-12345678901", "123456789012345.5"}) {
        EXPECT_TRUE(real48tool::isJsonNumber(good)) << good;
    }
    for (const char* bad :
         {"", "-", "01", "+1", ".5", "5.", "1e", "1e+", "nan", "inf", "-inf", "0x1F", "1 ", "1.5.5"}) {
        EXPECT_FALSE(real48tool::isJsonNumber(bad)) << bad;
    }
    // Long runs of digits are read eight bytes at a time: a byte next to
    // the digits (':' and '/'), or far from them, ends them wherever it is.
    for (const char* bad : {"123456789:12345678", "1234567/12345678", "1.2345678;9", "12345678\37212345678",
                            "1234\3775678", "12345678901234 "}) {
        // The odd bytes 0xFA and 0xFF are written in octal because such an escape ends after three
        // digits, whereas a hexadecimal one would swallow the digits behind it. In "1234\3775678"
        // the 0xFF lies among the first eight bytes; in "123456789:12345678" the ':' comes only
        // after nine digits.
        EXPECT_FALSE(real48tool::isJsonNumber(bad)) << bad;
    }
}

using Fields = std::vector<std::pair<std::string, JsonValue>>;

// An owned copy of one name and value. The defaulted comparison lets EXPECT_EQ compare whole lists
// of objects, kinds included, so the number 1 and the string "1" differ.
struct Member {
    std::string name;
    JsonValue::Kind kind;
    std::string text;
    bool operator==(const Member&) const = default;
};

// Reads the whole text and returns its objects in order; a RecordsTextError passes through to the
// caller. If lines is given, it receives one line number for each object, at the same index.
std::vector<std::vector<Member>> readJson(const std::string& text, std::size_t piece,
                                          std::vector<std::size_t>* lines = nullptr) {
    JsonLinesReader reader(pieces(text, piece));
    std::vector<std::vector<Member>> objects;
    Fields fields;
    // One Fields serves all the calls, so members left over from an earlier object would show up
    // as extra ones in the next.
    while (reader.next(fields)) {
        std::vector<Member> members;
        for (const auto& [name, value] : fields) members.push_back({name, value.kind, value.text});
        objects.push_back(members);
        // The line is asked for before the next call to next, while the reader still stands at the
        // object just copied.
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
        {"nested objects and arrays, each whole as its text",
         "{\"a\":{\"b\":[1,{\"c\":\"]}\\\"\"}],\"d\":{}},\"e\":[],\"f\":[ [ ] , { } ,\t-2e5 ,null],\"g\":1}",
         {{{"a", K::nested, "{\"b\":[1,{\"c\":\"]}\\\"\"}],\"d\":{}}"},
           {"e", K::nested, "[]"},
           {"f", K::nested, "[ [ ] , { } ,\t-2e5 ,null]"},
           {"g", K::number, "1"}}}},
    };
    for (const Case& c : cases) {
        // The same text must give the same objects however it is cut, even where a cut falls
        // inside an escape, a UTF-8 sequence or a CRLF.
        for (const std::size_t piece : pieceSizes) {
            EXPECT_EQ(readJson(c.text, piece), c.objects) << c.what << ", pieces of " << piece;
        }
    }
    std::vector<std::size_t> lines;
    readJson("{}\n\n{}\r\n \n{}", 4, &lines);
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 3, 5}));
}

TEST(JsonLinesReader, MalformedLinesAreNamed) {
    struct Case {
        std::string line;
        const char* reason;
    };
    // The reason tells where reading stopped. In {"a":01} the 0 is a complete number, so the fault
    // is the 1 where ',' or '}' should be; +1 fails sooner, as no value starts with '+'. In
    // {"a":[]]} the array is already closed, so the second ']' is a fault of the member outside
    // it.
    const Case cases[] = {
        {"[1]", "a line that is not a JSON object"},
        {"\"a\"", "a line that is not a JSON object"},
        {"{\"a\":1", "a member not followed by ',' or '}'"},
        {"{\"a\":1,}", "a member name that is not a string"},
        {"{a:1}", "a member name that is not a string"},
        {"{\"a\" 1}", "a member name without ':'"},
        // Nested values are read by JSON's grammar too.
        {"{\"a\":[1,]}", "a value that is not a string, number, true, false or null"},
        {"{\"a\":[1}", "a nested value not followed by ',' or ']'"},
        {"{\"a\":[1 2]}", "a nested value not followed by ',' or ']'"},
        {"{\"a\":{\"b\":1]}", "a nested member not followed by ',' or '}'"},
        {"{\"a\":{\"b\"}}", "a member name without ':'"},
        {"{\"a\":{1:2}}", "a member name that is not a string"},
        {"{\"a\":{\"b\":1,}}", "a member name that is not a string"},
        {"{\"a\":[", "a value that is not a string, number, true, false or null"},
        {"{\"a\":[[]", "a nested value not followed by ',' or ']'"},
        {"{\"a\":[01]}", "a nested value not followed by ',' or ']'"},
        {"{\"a\":[nan]}", "a value that is not a string, number, true, false or null"},
        {"{\"a\":[\"\xC3(\"]}", "a string that is not UTF-8"},
        {"{\"a\":{\"\\x\":1}}", "an unknown escape in a string"},
        {"{\"a\":[]]}", "a member not followed by ',' or '}'"},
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
        // Strings are scanned eight bytes at a time: the same faults further in.
        {"{\"a\":\"twelve bytes\xC3(twelve bytes\"}", "a string that is not UTF-8"},
        {"{\"a\":\"twelve bytes\x7F\xC3(\"}", "a string that is not UTF-8"},
        {"{\"a\":\"twelve bytes\ttwelve bytes\"}", "a control character inside a string"},
        {"{\"a\":\"twelve bytes\x1Ftwelve bytes\"}", "a control character inside a string"},
        {"{\"\xFF\":1}", "a string that is not UTF-8"},
    };
    for (const Case& c : cases) {
        try {
            // The bad line is put third, after an object and a blank line, so the expected number
            // also shows that blank lines are counted. The good object behind it must not be drawn
            // in to complete it, as with the string left open.
            readJson("{}\n\n" + c.line + "\n{}\n", 3);
            ADD_FAILURE() << "read without error: " << c.line;
        } catch (const RecordsTextError& error) {
            EXPECT_EQ(error.line(), 3U) << c.line;
            EXPECT_EQ(error.reason(), c.reason) << c.line;
        }
    }
}

TEST(JsonLinesReader, ALineBeyondTheLimitIsMalformed) {
    // The x's alone fill the limit, and {"a":" with "} adds 8 bytes, so the line is 8 bytes too
    // long though its JSON is well formed.
    const std::string text = "{}\n{\"a\":\"" + std::string(real48tool::recordTextLimit, 'x') + "\"}\n";
    try {
        readJson(text, 65536);
        ADD_FAILURE() << "read without error";
    } catch (const RecordsTextError& error) {
        EXPECT_EQ(error.line(), 2U);
    }
}

// Writer and reader are tested against each other: what appendJsonString writes must decode to the
// same bytes. The last text has a raw line end in it, which would split the object over two lines
// if it were not escaped.
TEST(JsonLinesReader, WrittenStringsReadBack) {
    const std::string texts[] = {"", "\"\\", std::string("\0\x01\x7f", 3), "\xC2\x85\u00E9\U0001F600", "\r\n\t"};
    std::string line = "{";
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (i > 0) line += ',';
        // The names m0 to m4 must differ, since the reader refuses a member given twice.
        std::string name = "m";  // not "m" + ...: g++ 12 at -O3 warns falsely of an overlapping copy
        name += std::to_string(i);
        real48tool::appendJsonString(name, line);
        line += ':';
        real48tool::appendJsonString(texts[i], line);
    }
    line += "}\n";
    const auto objects = readJson(line, 7);
    ASSERT_EQ(objects.size(), 1U);
    // Both sizes are asserted, not just expected, because the loop below indexes by them.
    ASSERT_EQ(objects[0].size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(objects[0][i].text, texts[i]) << i;
}

// A line's members, or the reason it is malformed, as parseJsonLine gives
// them, with the names of the line before expected or without.
std::string parsedLine(std::string_view line, real48tool::JsonNames* expected) {
    std::vector<real48tool::JsonMember> members;
    std::string scratch;
    try {
        // Members are turned into text below while line and scratch are still alive. An error
        // becomes a string as well, so that a good and a malformed outcome can be compared by the
        // same EXPECT_EQ.
        real48tool::parseJsonLine(line, 1, members, scratch, nullptr, expected);
    } catch (const RecordsTextError& error) {
        // The test below looks for this prefix to spot a malformed line, so no member name in its
        // cases may begin with it.
        return "malformed: " + error.reason();
    }
    std::string out;
    for (const real48tool::JsonMember& member : members) {
        out += std::string(member.name) + "=" + std::to_string(static_cast<int>(member.kind)) + ":" +
               std::string(member.text) + ";";
    }
    return out;
}

TEST(JsonLine, TheNamesOfTheLineBeforeChangeNothingButTheirPace) {
    struct Case {
        std::string before;
        std::string line;
        bool matched;  // whether the line has the names of the line before, in order
        bool again;    // whether it has them after itself: none are expected where one has an escape
    };
    // Rows cover names that are a prefix of one another (id and idx), members added, dropped or
    // swapped, and escapes. An object without members matches another such object. For a malformed
    // line the two flags are not looked at.
    const Case cases[] = {
        {R"({"a":1,"bb":"x"})", R"({ "a" : 2 , "bb" : "y\"z" })", true, true},
        {R"({"a":1,"bb":"x"})", R"({"bb":1,"a":2})", false, true},
        {R"({"id":1})", R"({"idx":1})", false, true},
        {R"({"idx":1})", R"({"id":1})", false, true},
        {R"({"id":1})", R"({"id")", false, true},
        {R"({"a":1})", R"({"a":1,"b":2})", false, true},
        {R"({"a":1,"b":2})", R"({"a":1})", false, true},
        {R"({})", R"({"a":1})", false, true},
        {R"({})", R"({})", true, true},
        {R"({"a":1,"b":2})", R"({"a":1,"b":2,"a":3})", false, true},
        {R"({"a":1,"b":2})", R"({"a":1,"a":2})", false, true},
        {R"({"a":1,"b":2})", R"({"b":1,"b":2})", false, true},
        {R"({"a":1})", R"({"\u0061":1})", false, false},
        {R"({"a\"b":1})", R"({"a\"b":1})", false, false},
        {R"({"a\\n":1})", R"({"a\\n":1})", false, false},
        {R"({"x\\":1})", R"({"x\":1})", false, true},
        {R"({"a\u0001":1})", "{\"a\x01\":1}", false, true},
        {"{\"\xC3\xA9\":1}", "{\"\xC3\xA9\":2}", true, true},
        {"{\"\xC3\xA9\":1}", "{\"\xC3(\":2}", false, true},
    };
    for (const Case& c : cases) {
        // Each case starts with names of its own, which the calls then carry along: first the line
        // before, then the line itself, then the line again. The order matters, since each parse
        // with expected sets what the next one is compared with.
        real48tool::JsonNames expected;
        EXPECT_EQ(parsedLine(c.before, &expected), parsedLine(c.before, nullptr)) << c.before;
        EXPECT_EQ(parsedLine(c.line, &expected), parsedLine(c.line, nullptr)) << c.before << " then " << c.line;
        // Both ways gave the same error by now, and matched is checked only for lines that parse.
        if (parsedLine(c.line, nullptr).starts_with("malformed")) continue;
        EXPECT_EQ(expected.matched, c.matched) << c.before << " then " << c.line;
        // The line's names are expected next: the line again matches them.
        EXPECT_EQ(parsedLine(c.line, &expected), parsedLine(c.line, nullptr)) << c.line << " again";
        EXPECT_EQ(expected.matched, c.again) << c.line << " again";
    }
}

}  // namespace

// The code pages: every byte a distinct character and back, the pages'
// characters where they differ, and the kinds of text that are not UTF-8.
#include "records/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using real48tool::Encoding;

// Only the pages in which each of the 256 byte values stands for a character by itself. utf8 stays
// out, since a lone byte from 80 up is not valid text there and the round trip byte by byte could
// not hold.
constexpr Encoding singleBytePages[] = {Encoding::cp437, Encoding::cp850, Encoding::latin1};

// A refusal is recorded with EXPECT because ASSERT needs a void function; the caller then goes on
// comparing whatever text holds.
std::string decoded(Encoding encoding, std::string_view bytes) {
    std::string text;
    EXPECT_TRUE(real48tool::appendDecoded(encoding, bytes, text));
    return text;
}

TEST(CodePage, NamesReadBack) {
    for (const Encoding e : {Encoding::cp437, Encoding::cp850, Encoding::latin1, Encoding::utf8}) {
        EXPECT_EQ(real48tool::encodingByName(real48tool::encodingName(e)), e);
    }
    // Fixes the spelling itself, which the round trip above would accept in whatever form both
    // functions shared.
    EXPECT_EQ(real48tool::encodingByName("utf-8"), Encoding::utf8);
    // Names match exactly: other case, a missing or added hyphen and a trailing blank each give an
    // empty optional.
    for (const char* unknown : {"", "utf8", "CP437", "cp1252", "latin-1", "cp437 "}) {
        EXPECT_FALSE(real48tool::encodingByName(unknown).has_value()) << unknown;
    }
}

TEST(CodePage, EveryByteIsADistinctCharacterThatEncodesBack) {
    for (const Encoding e : singleBytePages) {
        // A new set for each page, because two pages may share characters; only a repeat within
        // one page is an error.
        std::set<std::string> seen;
        // The counter is an int, as an unsigned char would wrap from 255 to 0 and never reach 256.
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::string text = decoded(e, byte);
            // A prefix as long as the text means that the decoded character is valid UTF-8 to its
            // last byte.
            EXPECT_EQ(real48tool::utf8Prefix(text), text.size()) << b;
            EXPECT_TRUE(seen.insert(text).second) << "byte " << b << " repeats a character";
            std::string back;
            ASSERT_TRUE(real48tool::encode(e, text, back)) << b;
            EXPECT_EQ(back, byte) << b;
        }
        // All 256 at once, as a field of a record would be.
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        std::string back;
        ASSERT_TRUE(real48tool::encode(e, decoded(e, all), back));
        EXPECT_EQ(back, all);
    }
}

TEST(CodePage, CharactersOfEachPage) {
    struct Case {
        Encoding encoding;
        unsigned char byte;
        const char* utf8;
    };
    const Case cases[] = {
        {Encoding::cp437, 0x00, "\u2400"},  {Encoding::cp850, 0x0D, "\u240D"},  {Encoding::latin1, 0x00, "\u2400"},
        {Encoding::cp437, 0x01, "\x01"},    {Encoding::cp437, 0x7F, "\x7F"},    {Encoding::cp437, 0x80, "\u00C7"},
        {Encoding::cp437, 0x9B, "\u00A2"},  {Encoding::cp437, 0x9E, "\u20A7"},  {Encoding::cp437, 0xB3, "\u2502"},
        {Encoding::cp437, 0xDB, "\u2588"},  {Encoding::cp437, 0xE1, "\u00DF"},  {Encoding::cp437, 0xE3, "\u03C0"},
        {Encoding::cp437, 0xFF, "\u00A0"},  {Encoding::cp850, 0x9B, "\u00F8"},  {Encoding::cp850, 0x9E, "\u00D7"},
        {Encoding::cp850, 0xD5, "\u0131"},  {Encoding::cp850, 0xE1, "\u00DF"},  {Encoding::latin1, 0x80, "\u0080"},
        {Encoding::latin1, 0xE9, "\u00E9"}, {Encoding::latin1, 0xFF, "\u00FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(c.encoding, std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
    }
    EXPECT_EQ(decoded(Encoding::cp437, "Harga \x9C\xE1 \xFB"), "Harga \u00A3\u00DF \u221A");
}

// NUL and CR are written as their control pictures in the single-byte
// pages, and read back from the pictures or from themselves; under utf-8
// they are themselves and a picture is its own three bytes.
TEST(CodePage, NulAndCrReadFromThemselvesAndFromTheirPictures) {
    const std::string bytes("a\0b\r\nc\0", 7);
    for (const Encoding e : singleBytePages) {
        EXPECT_EQ(decoded(e, bytes), "a\u2400b\u240D\nc\u2400");
        for (const std::string& text :
             {std::string("a\u2400b\u240D\nc\u2400"), bytes, std::string("a\0b\u240D\nc\u2400", 11)}) {
            std::string back;
            EXPECT_TRUE(real48tool::encode(e, text, back)) << text;
            EXPECT_EQ(back, bytes) << text;
        }
    }
    EXPECT_EQ(decoded(Encoding::utf8, bytes), bytes);
    std::string back;
    EXPECT_TRUE(real48tool::encode(Encoding::utf8, "\u2400\u240D", back));
    EXPECT_EQ(back, "\xE2\x90\x80\xE2\x90\x8D");
}

TEST(CodePage, CharactersAPageLacksAreNotEncoded) {
    struct Case {
        Encoding encoding;
        const char* utf8;
    };
    const Case cases[] = {
        {Encoding::cp437, "\u00D7"},  // in cp850 only
        {Encoding::cp850, "\u03C0"},  // in cp437 only
        {Encoding::cp437, "\u263A"},  // the console's glyph for 01 is not byte 01
        {Encoding::latin1, "\u0100"},    {Encoding::latin1, "\u20AC"},
        {Encoding::cp437, "\U0001F600"}, {Encoding::cp850, "\u240A"},  // only NUL and CR have their control pictures
        {Encoding::latin1, "\u2401"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_FALSE(real48tool::encode(c.encoding, std::string("ab") + c.utf8 + "cd", bytes)) << c.utf8;
        EXPECT_EQ(bytes, "ab");
    }
}

TEST(CodePage, Utf8FieldsPassThroughWhenValid) {
    // Covers each sequence length: one byte (a, 7F), two (E9), three (20AC) and four, with the
    // first and last code points that take four.
    const std::string text = "a\u00E9\u20AC\U0010FFFF\U00010000\x7F";
    EXPECT_EQ(decoded(Encoding::utf8, text), text);
    std::string bytes;
    ASSERT_TRUE(real48tool::encode(Encoding::utf8, text, bytes));
    EXPECT_EQ(bytes, text);
}

TEST(CodePage, KindsOfInvalidUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t validPrefix;
    };
    // validPrefix counts the bytes before the first bad sequence. In the last case C3 A9 is a
    // whole character, and the next C3 is followed by "(", which is no continuation byte, so the
    // prefix is 2.
    const Case cases[] = {
        {"lone continuation byte", "ab\x80", 2},
        {"lead byte C0 (always overlong)", "\xC0\xAF", 0},
        {"lead byte C1 (always overlong)", "\xC1\xBF", 0},
        {"overlong three-byte slash", "x\xE0\x80\xAF", 1},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0},
        {"surrogate D800", "\xED\xA0\x80", 0},
        {"surrogate DFFF", "a\xED\xBF\xBF", 1},
        {"above 10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"lead byte FF", "\xFF", 0},
        {"cut short at the end", "\xE2\x82", 0},
        {"cut short before ASCII", "\xE2\x82z", 0},
        {"two-byte cut short", "\xC3", 0},
        {"a good character, then a bad one", "\xC3\xA9\xC3(", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(real48tool::utf8Prefix(c.bytes), c.validPrefix) << c.what;
        std::string text = "kept";
        EXPECT_FALSE(real48tool::appendDecoded(Encoding::utf8, c.bytes, text)) << c.what;
        EXPECT_EQ(text, "kept") << c.what;
        std::string bytes;
        // The source text of encode is UTF-8 for every target, so bad input is refused for the
        // single-byte pages too. Only the refusal is checked, as bytes may hold the good part
        // before it.
        for (const Encoding e : {Encoding::utf8, Encoding::cp437, Encoding::latin1}) {
            EXPECT_FALSE(real48tool::encode(e, c.bytes, bytes)) << c.what;
        }
    }
    // The edges that are valid.
    for (const char* good : {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80",
                             "\xF4\x8F\xBF\xBF"}) {
        EXPECT_EQ(real48tool::utf8Prefix(good), std::string_view(good).size()) << good;
    }
}

// The word-at-a-time runs of ASCII must end exactly where a byte of another
// kind lies, wherever in a word it falls: each piece is put at every offset
// of ASCII text that crosses two or three word boundaries, and the results
// are the filler's plus the piece's own.
TEST(CodePage, PiecesAtEveryOffsetAroundWordBoundaries) {
    struct Case {
        const char* what;
        std::string piece;
        std::size_t validPrefix;  // of the piece as UTF-8
        std::string cp850;        // its bytes in cp850, up to the first it lacks
        bool encodes;             // whether cp850 has every character
    };
    const Case cases[] = {
        {"DEL", "\x7F", 1, "\x7F", true},
        {"NUL", std::string(1, '\0'), 1, std::string(1, '\0'), true},
        {"CR", "\r", 1, "\r", true},
        {"NUL's picture", "\u2400", 3, std::string(1, '\0'), true},
        {"CR's picture", "\u240D", 3, "\r", true},
        {"two-byte character", "\u00E9", 2, "\x82", true},
        {"three-byte character", "\u2500", 3, "\xC4", true},
        {"four-byte character", "\U0001F600", 4, "", false},
        {"continuation byte 80", "\x80", 0, "", false},
        {"byte FF", "\xFF", 0, "", false},
        {"two-byte lead cut short", "\xC3", 0, "", false},
        {"three-byte character cut short", "\xE2\x94", 0, "", false},
        {"four-byte character cut short", "\xF0\x9F\x98", 0, "", false},
    };
    for (const Case& c : cases) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after :
                 {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}}) {
                const std::string head(before, 'a');
                const std::string text = head + c.piece + std::string(after, 'z');
                const bool whole = c.validPrefix == c.piece.size();
                const std::string where = std::string(c.what) + " after " + std::to_string(before) + " bytes, " +
                                          std::to_string(after) + " after it";
                EXPECT_EQ(real48tool::utf8Prefix(text), whole ? text.size() : before + c.validPrefix) << where;

                std::string bytes = "kept";
                EXPECT_EQ(real48tool::encode(Encoding::cp850, text, bytes), c.encodes) << where;
                EXPECT_EQ(bytes, "kept" + head + c.cp850 + (c.encodes ? std::string(after, 'z') : "")) << where;
                std::string same;
                EXPECT_EQ(real48tool::encode(Encoding::utf8, text, same), whole) << where;
                EXPECT_EQ(same, whole ? text : head) << where;
            }
        }
    }
}

}  // namespace

// Text fields of data files through a code page: each byte of a single-byte
// page is one character and back, and UTF-8 fields are checked to be UTF-8.
// What is shown to a user is always UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace real48tool {

// The pages: cp437 (the classic console's, the default), cp850, latin1
// (ISO 8859-1, each byte its own code point) and utf8.
//
// The three single-byte pages map bytes 00-7F to U+0000-U+007F, control
// bytes and DEL as themselves rather than as the console's graphic glyphs
// (the smiley for 01 and so on), but for 00 and 0D (controlPictures): a data
// field's bytes are data, and so each of the 256 bytes is a distinct
// character that encodes back to the same byte. Bytes 80-FF are the pages'
// own characters (codepage_tables.h).
enum class Encoding { cp437, cp850, latin1, utf8 };

// Two bytes of the single-byte pages stand in text for a character other
// than their own: 00 is U+2400 (SYMBOL FOR NULL) and 0D U+240D (SYMBOL FOR
// CARRIAGE RETURN), the Unicode control pictures. The tools that rows are
// edited with change NUL and CR inside a cell without a word (sqlite3 and
// pandas cut a text at NUL, a spreadsheet drops it; miller writes CR LF as
// LF, a spreadsheet any CR as LF), and fields padded with NUL bytes are
// common; a control picture is an ordinary character to all of them. No
// page has a byte of its own for either, so each still reads back as its
// one byte, and NUL and CR themselves are read as those bytes too (as
// older dumps and JSON escapes give them). Under utf-8 a control picture is
// text like any other, and NUL and CR stand as themselves.
struct ControlPicture {
    unsigned char byte;
    std::uint32_t codePoint;
};
inline constexpr ControlPicture controlPictures[] = {{0x00, 0x2400}, {0x0D, 0x240D}};

// "cp437", "cp850", "latin1" or "utf-8"; nullopt for any other name.
std::optional<Encoding> encodingByName(std::string_view name);
// The name that encodingByName takes.
std::string_view encodingName(Encoding encoding);

// Appends the UTF-8 text of the bytes. Always true for a single-byte page;
// for utf8, false when the bytes are not valid UTF-8 (see utf8Prefix), and
// then nothing is appended.
bool appendDecoded(Encoding encoding, std::string_view bytes, std::string& utf8Out);

// The UTF-8 text of one byte of a single-byte page (any page but utf8):
// its character, or its control picture.
std::string_view characterText(Encoding encoding, unsigned char byte);

// Appends the page's bytes for the UTF-8 text. False when the text is not
// valid UTF-8 or holds a character that the page has no byte for; what was
// appended before the failing character stays in bytesOut.
bool encode(Encoding encoding, std::string_view utf8, std::string& bytesOut);

// The same written at out, which has room for utf8.size() bytes (no
// character takes more bytes in a page than in UTF-8); length says how many
// were written, up to a failing character.
bool encodeInto(Encoding encoding, std::string_view utf8, char* out, std::size_t& length);

// The length of the longest prefix of the bytes that is valid UTF-8: whole
// characters of one to four bytes, none of them an overlong form, a
// surrogate (U+D800-U+DFFF) or above U+10FFFF. The bytes are valid UTF-8
// when it is their whole length.
std::size_t utf8Prefix(std::string_view bytes);

}  // namespace real48tool

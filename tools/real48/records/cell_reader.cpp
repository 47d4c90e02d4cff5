// A cell's text read back into its column's bytes, in place: straight into
// the record's field, with no string made but for a failure's reason.
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "bits/bits.h"
#include "numbers/convert.h"
#include "records/columns.h"
#include "records/row_writer.h"

namespace real48tool {

namespace {

// The integer of a cell, within low to high.
std::string readInteger(std::string_view text, std::int64_t low, std::int64_t high, std::uint64_t& bits) {
    try {
        bits = static_cast<std::uint64_t>(parseInteger(text, low, high));
        return {};
    } catch (const Failure& why) {
        return why.what();
    }
}

// The text of a char, string[N] or chars[N] cell through the code page.
std::string readText(const Column& column, std::string_view text, Encoding encoding, unsigned char* field) {
    const bool string = column.type == ColumnType::string;
    const bool character = column.type == ColumnType::character;
    const std::size_t room = character ? 1 : column.capacity;
    unsigned char* target = field + (string ? 1 : 0);
    // No character takes more bytes in a page than in UTF-8: a text that
    // fits is encoded in its place; a longer one (which may still fit once
    // encoded) in a buffer of its own.
    thread_local std::string wide;
    char* out = reinterpret_cast<char*>(target);
    if (character || text.size() > room) {
        wide.resize(text.size());
        out = wide.data();
    }
    std::size_t length = 0;
    if (!encodeInto(encoding, text, out, length)) return "a character that the code page cannot encode";
    if (character) {
        if (length != 1) return "not one character";
        field[0] = static_cast<unsigned char>(out[0]);
        return {};
    }
    if (length > room) return std::to_string(length) + " bytes, longer than " + std::to_string(room);
    if (out != reinterpret_cast<char*>(target)) std::memcpy(target, out, length);
    std::memset(target + length, 0, room - length);
    if (string) field[0] = static_cast<unsigned char>(length);
    return {};
}

// The text converted into the field's bytes, whatever a template holds.
std::string convert(const Column& column, std::string_view text, const CellStyle& style, unsigned char* field) {
    const std::size_t size = column.size();
    switch (kindOf(column.type)) {
        case ColumnKind::real48: {
            try {
                const Real48 value = fromDecimal(text);
                std::memcpy(field, value.bytes, size);
            } catch (const Failure& why) {
                return why.what();
            }
            return {};
        }
        case ColumnKind::integer: {
            const unsigned bits = static_cast<unsigned>(8 * size);
            const bool isSignedColumn = isSigned(column.type);
            const std::int64_t low = isSignedColumn ? (bits == 64 ? std::numeric_limits<std::int64_t>::min()
                                                                  : -(std::int64_t{1} << (bits - 1)))
                                                    : 0;
            // The widest unsigned column, u32, and i64 both fit an int64_t.
            const auto high = static_cast<std::int64_t>(isSignedColumn ? (std::uint64_t{1} << (bits - 1)) - 1
                                                                       : (std::uint64_t{1} << bits) - 1);
            std::uint64_t value = 0;
            std::string why = readInteger(text, low, high, value);
            if (why.empty()) storeLittleEndian(value, field, size);
            return why;
        }
        case ColumnKind::ieee: {
            const IeeeFormat format = ieeeFormat(column.type);
            if (!parseNearest(format, text, field)) return "not a number";
            // An infinity is written as one: a decimal that rounds to it is out of range.
            if (isInfinity(format, field) && text.find("inf") == std::string_view::npos) {
                return "out of range: too large for " + typeName(column) + " (the largest finite value is about " +
                       largestFinite(format) + "; inf and -inf are written so)";
            }
            return {};
        }
        case ColumnKind::boolean: {
            if (text == "false" || text == "true") {
                field[0] = text == "true" ? 1 : 0;
                return {};
            }
            std::uint64_t value = 0;
            if (!readInteger(text, 0, 255, value).empty()) return "not false, true or a number from 0 to 255";
            field[0] = static_cast<unsigned char>(value);
            return {};
        }
        case ColumnKind::character:
        case ColumnKind::string:
        case ColumnKind::chars: return readText(column, text, style.encoding, field);
        case ColumnKind::hex: {
            if (text.size() != 2 * column.capacity) {
                return "expected " + std::to_string(2 * column.capacity) + " hexadecimal digits, got " +
                       std::to_string(text.size());
            }
            for (std::size_t i = 0; i < column.capacity; ++i) {
                const int byte = hexByteValue(text.data() + 2 * i);
                if (byte < 0) return "not hexadecimal digits";
                field[i] = static_cast<unsigned char>(byte);
            }
            return {};
        }
    }
    return "unknown type";
}

// Whether bytes converted from a cell mean the original's value, though
// they differ from its bytes: then the original's stay.
bool sameAsOriginal(const Column& column, const unsigned char* field, const unsigned char* original) {
    switch (kindOf(column.type)) {
        // Every zero is the same value, whatever the bytes after its exponent byte.
        case ColumnKind::real48: return field[0] == 0 && original[0] == 0;
        // Every NaN has the same text.
        case ColumnKind::ieee: return sameValue(ieeeFormat(column.type), field, original);
        // The same text, whatever the bytes after it.
        case ColumnKind::string: return field[0] == original[0] && std::memcmp(field + 1, original + 1, field[0]) == 0;
        // Every other type's text has one encoding.
        default: return false;
    }
}

// Whether the text is the one dump writes for the original's field, or
// empty where the original has none.
bool hasOriginalText(const Column& column, std::string_view text, const CellStyle& style,
                     const unsigned char* original) {
    const ColumnKind kind = kindOf(column.type);
    switch (kind) {
        case ColumnKind::real48:
            if (style.exact) {
                Real48 value;
                std::memcpy(value.bytes, original, sizeof value.bytes);
                return exactDecimal(value) == text;
            }
            [[fallthrough]];
        case ColumnKind::integer:
        case ColumnKind::ieee:
        case ColumnKind::boolean: {
            if (text.size() > valueRoom) return false;
            char own[valueRoom];
            const char* end =
                valueText(kind, column.size(), isSigned(column.type),
                          kind == ColumnKind::ieee ? ieeeFormat(column.type) : IeeeFormat::f64, original, own);
            return std::string_view(own, static_cast<std::size_t>(end - own)) == text;
        }
        case ColumnKind::character:
        case ColumnKind::string:
        case ColumnKind::chars: {
            if (!decodes(column, original, style)) return text.empty();
            const bool string = kind == ColumnKind::string;
            const std::size_t length = kind == ColumnKind::character ? 1 : string ? original[0] : column.capacity;
            const std::string_view bytes(reinterpret_cast<const char*>(original) + (string ? 1 : 0), length);
            if (style.encoding == Encoding::utf8) return bytes == text;
            // Each byte's character, in turn against the text.
            std::size_t at = 0;
            for (const char byte : bytes) {
                const std::string_view character = characterText(style.encoding, static_cast<unsigned char>(byte));
                if (text.substr(at, character.size()) != character) return false;
                at += character.size();
            }
            return at == text.size();
        }
        case ColumnKind::hex: return false;  // its bytes are its text's, whatever the case of its digits
    }
    return false;
}

}  // namespace

bool decodes(const Column& column, const unsigned char* bytes, const CellStyle& style) {
    return textFault(kindOf(column.type), column.capacity, bytes, style.encoding).empty();
}

std::string readCell(const Column& column, std::string_view text, const CellStyle& style, unsigned char* field,
                     const unsigned char* original) {
    const std::size_t size = column.size();
    // A cell that reads as the original's own text has the original's value:
    // its bytes stay, and nothing needs converting (the common case of a
    // file loaded back with few edits). An empty cell where the original has
    // no text is the empty cell that dump wrote for it.
    if (original != nullptr && hasOriginalText(column, text, style, original)) {
        std::memcpy(field, original, size);
        return {};
    }
    std::string why = convert(column, text, style, field);
    // A cell of the original's value in another text keeps the original's bytes too.
    if (why.empty() && original != nullptr && sameAsOriginal(column, field, original)) {
        std::memcpy(field, original, size);
    }
    return why;
}

}  // namespace real48tool

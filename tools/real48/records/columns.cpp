#include "records/columns.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>

#include "bits/bits.h"
#include "failures/failure.h"
#include "failures/text.h"
#include "numbers/convert.h"
#include "numbers/ieee.h"
#include "numbers/shortest.h"

namespace real48tool {

namespace {

// The types that are written and read alike, but for their size and sign
// or format.
enum class ColumnKind { real48, integer, ieee, boolean, character, string, chars, hex };

struct TypeName {
    std::string_view name;
    ColumnType type;
    std::size_t size;  // 0: the type takes [N]
    ColumnKind kind;
};

// In the order of ColumnType, so that a type's row is found by its number.
constexpr TypeName typeNames[] = {
    {"real48", ColumnType::real48, 6, ColumnKind::real48},
    {"i8", ColumnType::i8, 1, ColumnKind::integer},
    {"u8", ColumnType::u8, 1, ColumnKind::integer},
    {"i16", ColumnType::i16, 2, ColumnKind::integer},
    {"u16", ColumnType::u16, 2, ColumnKind::integer},
    {"i32", ColumnType::i32, 4, ColumnKind::integer},
    {"u32", ColumnType::u32, 4, ColumnKind::integer},
    {"i64", ColumnType::i64, 8, ColumnKind::integer},
    {"f32", ColumnType::f32, 4, ColumnKind::ieee},
    {"f64", ColumnType::f64, 8, ColumnKind::ieee},
    {"f80", ColumnType::f80, 10, ColumnKind::ieee},
    {"bool", ColumnType::boolean, 1, ColumnKind::boolean},
    {"char", ColumnType::character, 1, ColumnKind::character},
    {"string", ColumnType::string, 0, ColumnKind::string},
    {"chars", ColumnType::chars, 0, ColumnKind::chars},
    {"hex", ColumnType::hex, 0, ColumnKind::hex},
};

constexpr bool inTypeOrder() {
    for (std::size_t i = 0; i < std::size(typeNames); ++i) {
        if (static_cast<std::size_t>(typeNames[i].type) != i) return false;
    }
    return std::size(typeNames) == static_cast<std::size_t>(ColumnType::hex) + 1;
}
static_assert(inTypeOrder(), "a row for each column type, in the order of ColumnType");

ColumnKind kindOf(ColumnType type) { return typeNames[static_cast<std::size_t>(type)].kind; }

// The largest integer below which every integer is a double exactly: 2^53.
constexpr std::int64_t exactInDouble = std::int64_t{1} << 53;

// The most bytes a sized column may take: as many as a record may have.
constexpr std::int64_t largestRecord = std::numeric_limits<std::int32_t>::max();

bool isSigned(ColumnType type) {
    return type == ColumnType::i8 || type == ColumnType::i16 || type == ColumnType::i32 || type == ColumnType::i64;
}

IeeeFormat ieeeFormat(ColumnType type) {
    return type == ColumnType::f32 ? IeeeFormat::f32 : type == ColumnType::f64 ? IeeeFormat::f64 : IeeeFormat::f80;
}

void appendNumber(std::int64_t value, std::string& out) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void appendUnsigned(std::uint64_t value, std::string& out) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The decoded text of bytes in the code page; false when they are not text
// of it (only UTF-8 can refuse bytes).
bool appendText(Encoding encoding, std::string_view bytes, std::string& out) {
    return appendDecoded(encoding, bytes, out);
}

std::string_view asText(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

std::string capacityText(std::size_t n) { return std::to_string(n); }

// The integer of a cell, within low to high.
std::string readInteger(std::string_view text, std::int64_t low, std::int64_t high, std::uint64_t& bits) {
    try {
        const std::int64_t value = parseInteger(text, low, high);
        bits = static_cast<std::uint64_t>(value);
        return {};
    } catch (const Failure& why) {
        return why.what();
    }
}

}  // namespace

std::size_t Column::size() const {
    switch (type) {
        case ColumnType::string: return capacity + 1;
        case ColumnType::chars:
        case ColumnType::hex: return capacity;
        default: return typeNames[static_cast<std::size_t>(type)].size;
    }
}

Column columnOfType(std::string_view type) {
    const std::size_t bracket = type.find('[');
    const std::string_view base = type.substr(0, bracket);
    for (const TypeName& known : typeNames) {
        if (known.name != base) continue;
        if ((known.size == 0) != (bracket != std::string_view::npos) ||
            (bracket != std::string_view::npos && type.back() != ']')) {
            break;
        }
        Column column{known.type, 0, 0, {}};
        if (known.size == 0) {
            const std::string_view count = type.substr(bracket + 1, type.size() - bracket - 2);
            const std::int64_t most = known.type == ColumnType::string ? 255 : largestRecord;
            try {
                column.capacity = static_cast<std::size_t>(parseInteger(count, 1, most));
            } catch (const Failure& why) {
                failUsage("bad size in type " + quoted(type) + ": " + why.what());
            }
        }
        return column;
    }
    failUsage("unknown column type " + quoted(type) +
              " (real48, i8, u8, i16, u16, i32, u32, i64, f32, f64, f80, bool, char, string[N], chars[N], hex[N])");
}

Column parseColumn(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) failUsage("bad --column " + quoted(text) + ": expected TYPE@OFFSET[:NAME]");
    Column column = columnOfType(text.substr(0, at));
    const std::string_view rest = text.substr(at + 1);
    const std::size_t colon = rest.find(':');
    try {
        column.offset = parseInteger(rest.substr(0, colon), 0, largestRecord);
    } catch (const Failure& why) {
        failUsage("bad --column OFFSET " + quoted(rest.substr(0, colon)) + ": " + why.what());
    }
    column.name = colon == std::string_view::npos ? "offset_" + std::to_string(column.offset)
                                                  : std::string(rest.substr(colon + 1));
    return column;
}

std::vector<Column> parseLayout(std::string_view text) {
    std::vector<Column> columns;
    std::int64_t offset = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t colon = item.rfind(':');
        if (colon == std::string_view::npos || colon == 0) {
            failUsage("bad --layout item " + quoted(item) + ": expected NAME:TYPE");
        }
        Column column = columnOfType(item.substr(colon + 1));
        column.name = std::string(item.substr(0, colon));
        column.offset = offset;
        offset += static_cast<std::int64_t>(column.size());
        if (offset > largestRecord) failUsage("--layout is larger than the largest record");
        columns.push_back(std::move(column));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return columns;
}

void checkColumns(const std::vector<Column>& columns) {
    std::vector<const Column*> byOffset;
    for (const Column& column : columns) {
        // Names are written into the header or each JSON object as they
        // are, and rows are always UTF-8.
        if (utf8Prefix(column.name) != column.name.size()) {
            failUsage("the column name " + quotedWhole(column.name) + " is not UTF-8 text");
        }
        // The rows' first column, the record number, has that name already.
        if (column.name == "record") failUsage("a column named 'record': that is the record number's column");
        for (const Column* other : byOffset) {
            if (other->name == column.name) failUsage("two columns named " + quotedWhole(column.name));
        }
        byOffset.push_back(&column);
    }
    std::sort(byOffset.begin(), byOffset.end(), [](const Column* a, const Column* b) { return a->offset < b->offset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        const Column& before = *byOffset[i - 1];
        const Column& after = *byOffset[i];
        if (before.offset + static_cast<std::int64_t>(before.size()) > after.offset) {
            failUsage("columns " + quotedWhole(before.name) + " and " + quotedWhole(after.name) + " overlap");
        }
    }
}

CellText appendCell(const Column& column, const unsigned char* bytes, const CellStyle& style, std::string& out) {
    CellText cell;
    switch (kindOf(column.type)) {
        case ColumnKind::real48: {
            Real48 value;
            std::memcpy(value.bytes, bytes, sizeof value.bytes);
            if (style.exact) {
                out += exactDecimal(value);
            } else {
                char text[shortestDecimalRoom];
                out.append(text, shortestDecimal(value, text));
            }
            break;
        }
        case ColumnKind::integer: {
            const std::size_t size = column.size();
            const std::uint64_t bits = loadLittleEndian(bytes, size);
            if (!isSigned(column.type)) {
                appendUnsigned(bits, out);
            } else {
                const unsigned shift = static_cast<unsigned>(64 - 8 * size);
                const std::int64_t value = static_cast<std::int64_t>(bits << shift) >> shift;
                appendNumber(value, out);
                // Beyond 2^53 a JSON reader that keeps numbers as doubles
                // would change it: a JSON string.
                cell.quoted = value > exactInDouble || value < -exactInDouble;
            }
            break;
        }
        case ColumnKind::ieee: {
            const std::size_t start = out.size();
            appendShortest(ieeeFormat(column.type), bytes, out);
            // nan, inf, -inf and the 0x bits of an f80 that has no value are
            // no JSON numbers; every other text appendShortest gives is one.
            const std::string_view text = std::string_view(out).substr(start);
            // An f80 that no double holds is one too, as a JSON string.
            cell.quoted = text[0] == 'n' || text[0] == 'i' || (text.size() > 1 && (text[1] == 'i' || text[1] == 'x')) ||
                          (column.type == ColumnType::f80 && !isExactDouble(IeeeFormat::f80, bytes));
            break;
        }
        case ColumnKind::boolean:
            if (bytes[0] <= 1) {
                out += bytes[0] != 0 ? "true" : "false";
            } else {
                appendUnsigned(bytes[0], out);
            }
            break;
        case ColumnKind::character:
            cell.quoted = true;
            if (!appendText(style.encoding, asText(bytes, 1), out))
                cell.error = "a byte that is no character of the code page";
            break;
        case ColumnKind::string: {
            cell.quoted = true;
            const std::size_t length = bytes[0];
            if (length > column.capacity) {
                cell.error =
                    "string length " + std::to_string(length) + " above its capacity " + capacityText(column.capacity);
            } else if (!appendText(style.encoding, asText(bytes + 1, length), out)) {
                cell.error = "bytes that are no text of the code page";
            }
            break;
        }
        case ColumnKind::chars:
            cell.quoted = true;
            if (!appendText(style.encoding, asText(bytes, column.capacity), out)) {
                cell.error = "bytes that are no text of the code page";
            }
            break;
        case ColumnKind::hex: {
            cell.quoted = true;
            const std::size_t start = out.size();
            out.resize(start + 2 * column.capacity);
            char* text = out.data() + start;
            for (std::size_t i = 0; i < column.capacity; ++i) putHexByte(bytes[i], upperHexDigits, text + 2 * i);
            break;
        }
    }
    return cell;
}

bool decodes(const Column& column, const unsigned char* bytes, const CellStyle& style) {
    static std::string text;  // its room kept from call to call
    text.clear();
    return appendCell(column, bytes, style, text).error.empty();
}

bool isTextColumn(const Column& column) {
    const ColumnKind kind = kindOf(column.type);
    return kind == ColumnKind::character || kind == ColumnKind::string || kind == ColumnKind::chars ||
           kind == ColumnKind::hex;
}

std::string typeName(const Column& column) {
    const auto& entry = typeNames[static_cast<std::size_t>(column.type)];
    std::string name(entry.name);
    if (entry.size == 0) {
        // Appended piece by piece: "[" + text makes g++ 12 at -O3 warn falsely (-Wrestrict).
        name += '[';
        name += capacityText(column.capacity);
        name += ']';
    }
    return name;
}

std::string readCell(const Column& column, std::string_view text, const CellStyle& style, unsigned char* field,
                     const unsigned char* original) {
    const std::size_t size = column.size();
    if (original != nullptr) {
        // A cell that reads as the original's own text has the original's
        // value: its bytes stay, and nothing needs converting (the common
        // case of a file loaded back with few edits). An empty cell where
        // the original has no text is the empty cell that dump wrote for it.
        static std::string originalText;
        originalText.clear();
        const bool decoded = appendCell(column, original, style, originalText).error.empty();
        if ((decoded && originalText == text) || (!decoded && text.empty())) {
            std::memcpy(field, original, size);
            return {};
        }
    }
    switch (kindOf(column.type)) {
        case ColumnKind::real48: {
            Real48 value;
            try {
                value = fromDecimal(text);
            } catch (const Failure& why) {
                return why.what();
            }
            // Every zero is the same value, whatever the bytes after its exponent byte.
            if (original != nullptr && value.bytes[0] == 0 && original[0] == 0) {
                std::memcpy(field, original, size);
            } else {
                std::memcpy(field, value.bytes, size);
            }
            return {};
        }
        case ColumnKind::integer: {
            const unsigned bits = static_cast<unsigned>(8 * size);
            const std::int64_t low = isSigned(column.type) ? (bits == 64 ? std::numeric_limits<std::int64_t>::min()
                                                                         : -(std::int64_t{1} << (bits - 1)))
                                                           : 0;
            // The widest unsigned column, u32, and i64 both fit an int64_t.
            const auto high = static_cast<std::int64_t>(isSigned(column.type) ? (std::uint64_t{1} << (bits - 1)) - 1
                                                                              : (std::uint64_t{1} << bits) - 1);
            std::uint64_t value = 0;
            std::string why = readInteger(text, low, high, value);
            if (why.empty()) storeLittleEndian(value, field, size);
            return why;
        }
        case ColumnKind::ieee: {
            const IeeeFormat format = ieeeFormat(column.type);
            unsigned char value[byteSize(IeeeFormat::f80)];
            if (!parseNearest(format, text, value)) return "not a number";
            // An infinity is written as one: a decimal that rounds to it is out of range.
            if (isInfinity(format, value) && text.find("inf") == std::string_view::npos) {
                return "out of range: too large for " +
                       std::string(typeNames[static_cast<std::size_t>(column.type)].name) +
                       " (the largest finite value is about " + largestFinite(format) +
                       "; inf and -inf are written so)";
            }
            std::memcpy(field, original != nullptr && sameValue(format, value, original) ? original : value, size);
            return {};
        }
        case ColumnKind::boolean: {
            if (text == "false" || text == "true") {
                field[0] = text == "true" ? 1 : 0;
                return {};
            }
            std::uint64_t value = 0;
            std::string why = readInteger(text, 0, 255, value);
            if (!why.empty()) return "not false, true or a number from 0 to 255";
            field[0] = static_cast<unsigned char>(value);
            return {};
        }
        case ColumnKind::character:
        case ColumnKind::string:
        case ColumnKind::chars: {
            static std::string encoded;  // its room kept from cell to cell
            encoded.clear();
            if (!encode(style.encoding, text, encoded)) return "a character that the code page cannot encode";
            const std::string* bytes = &encoded;
            if (column.type == ColumnType::character) {
                if (bytes->size() != 1) return "not one character";
                field[0] = static_cast<unsigned char>((*bytes)[0]);
                return {};
            }
            const std::size_t room = column.capacity;
            if (bytes->size() > room) {
                return std::to_string(bytes->size()) + " bytes, longer than " + capacityText(room);
            }
            if (column.type == ColumnType::string) {
                field[0] = static_cast<unsigned char>(bytes->size());
                std::memcpy(field + 1, bytes->data(), bytes->size());
                std::memset(field + 1 + bytes->size(), 0, room - bytes->size());
                return {};
            }
            std::memcpy(field, bytes->data(), bytes->size());
            std::memset(field + bytes->size(), 0, room - bytes->size());
            return {};
        }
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

}  // namespace real48tool

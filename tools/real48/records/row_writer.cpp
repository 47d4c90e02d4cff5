#include "records/row_writer.h"

#include <algorithm>
#include <cstring>

#include "bits/bits.h"
#include "numbers/convert.h"
#include "numbers/shortest.h"
#include "records/bit_sets.h"
#include "records/csv.h"
#include "records/enumerations.h"
#include "records/json_paths.h"
#include "records/jsonl.h"
#include "records/packed_dates.h"
#include "records/variants.h"

namespace real48tool {

namespace {

// Every integer from -2^53 to 2^53 is a double exactly; beyond, not all are.
constexpr std::int64_t exactInDouble = std::int64_t{1} << 53;

char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// One byte's text in a row, copied eight bytes at a time: the room of a row
// has that much to spare at its end.
struct ByteText {
    char bytes[7];
    std::uint8_t length;
};
constexpr std::size_t byteTextSlack = sizeof(ByteText);

// A column's key is copied in pieces of this size.
constexpr std::size_t keyChunk = 16;

ByteText byteText(std::string_view text) {
    ByteText t{};
    std::memcpy(t.bytes, text.data(), text.size());
    t.length = static_cast<std::uint8_t>(text.size());
    return t;
}

// The text between the outer quotes of a quoted cell or JSON string.
std::string_view inner(std::string_view quoted) { return quoted.substr(1, quoted.size() - 2); }

// A cell that holds a quote is always quoted: one that begins with one is.
bool quotedByCsv(std::string_view cell) {
    std::string out;
    appendCsvCell(cell, out);
    return !out.empty() && out[0] == '"';
}

// An integer field's value, sign-extended when it is signed (every
// unsigned column, u32 at most, fits an int64_t too). Its sizes are 1, 2,
// 4 and 8 bytes: each a single load.
template <typename Word>
std::uint64_t loadWord(const unsigned char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::int64_t integerValue(const unsigned char* bytes, std::size_t size, bool isSigned) {
    std::uint64_t bits = 0;
    switch (size) {
        case 1: bits = bytes[0]; break;
        case 2: bits = loadWord<std::uint16_t>(bytes); break;
        case 4: bits = loadWord<std::uint32_t>(bytes); break;
        case 8: bits = loadWord<std::uint64_t>(bytes); break;
        default: bits = loadLittleEndian(bytes, size); break;
    }
    if (!isSigned) return static_cast<std::int64_t>(bits);
    const unsigned shift = static_cast<unsigned>(64 - 8 * size);
    return static_cast<std::int64_t>(bits << shift) >> shift;
}

// Which number cells are written into a JSON line as JSON numbers. Most
// clients read a JSON number as a double and write it back as
// that double's shortest decimal (Python's json for any number with a
// fraction or an exponent, jq, pandas, JavaScript): a cell is a JSON number
// only where that text loads back as the same field, and a JSON string
// otherwise, which every client keeps as its characters. Type by type:
// - an integer: a double holds it from -2^53 to 2^53, and writes it back
//   with the same digits; beyond, some integers are rounded.
// - a real48, f32: every value is a double, and its text (shortest: at most
//   14 significant digits, well inside a double's normal range) is the
//   shortest decimal of the double nearest to it, since no two decimals of
//   at most 15 digits read as one double. A real48 of --exact, every digit,
//   is read as the value itself, and the double's shortest decimal is within
//   half a double's unit of it, far closer than the next real48.
// - f64: its text is the double's own shortest decimal.
// - f80: exactly what the rule says, tried: the text read as the nearest
//   double, that double's shortest decimal read back as an f80. The f80s
//   that a double holds pass where the two shortest decimals agree (1, 0.5,
//   1e22); 0.1 as an f80 near 0.1 does not, nor 1/3 or 2^-1074.
// - nan, -nan, inf, -inf and the 0x bits of an f80 are no JSON numbers. A
//   negative zero is "-0.0": a client that tells integers from others reads
//   "-0" as the integer 0.
// The rule for integers and for IEEE cells (their text given); every real48
// is a JSON number.
bool isJsonNumberInteger(std::int64_t value) { return value <= exactInDouble && value >= -exactInDouble; }

bool isJsonNumberIeee(IeeeFormat format, const unsigned char* field, std::string_view text) {
    // The special texts begin with a letter, or a sign and one.
    const char lead = text[0] == '-' ? text[1] : text[0];
    if (lead < '0' || lead > '9' || text.substr(0, 2) == "0x") return false;
    if (format != IeeeFormat::f80) return true;
    unsigned char asDouble[8];
    char shortest[shortestRoom];
    unsigned char back[10];
    if (!parseNearest(IeeeFormat::f64, text, asDouble)) return false;
    const char* end = writeShortest(IeeeFormat::f64, asDouble, shortest);
    return parseNearest(IeeeFormat::f80, std::string_view(shortest, static_cast<std::size_t>(end - shortest)), back) &&
           std::memcmp(back, field, sizeof back) == 0;
}

// Puts the text from start to end in quotes, a JSON string; its new end.
char* quoteInPlace(char* start, char* end) {
    std::memmove(start + 1, start, static_cast<std::size_t>(end - start));
    *start = '"';
    end[1] = '"';
    return end + 2;
}

}  // namespace

std::int64_t integerFieldValue(const unsigned char* bytes, std::size_t size, bool isSigned) {
    return integerValue(bytes, size, isSigned);
}

char* valueText(ColumnKind kind, std::size_t size, bool isSigned, IeeeFormat format, const unsigned char* field,
                char* out) {
    switch (kind) {
        case ColumnKind::real48: return out + shortestDecimal(real48Of(field), out);
        case ColumnKind::integer: return writeInteger(out, integerValue(field, size, isSigned));
        case ColumnKind::ieee: return writeShortest(format, field, out);
        case ColumnKind::boolean:
            if (field[0] > 1) return writeInteger(out, field[0]);
            // Eight bytes copied, four or five of them kept.
            std::memcpy(out, field[0] != 0 ? "true\0\0\0" : "false\0\0", 8);
            return out + (field[0] != 0 ? 4 : 5);
        default: break;
    }
    return out;
}

namespace {

// Why a text field has no text, as textFault says it.
enum class TextFault { none, noCharacter, overCapacity, noText };

TextFault findTextFault(ColumnKind kind, std::size_t capacity, const unsigned char* field, Encoding encoding) {
    const bool utf8 = encoding == Encoding::utf8;
    const auto valid = [](const unsigned char* bytes, std::size_t size) {
        return utf8Prefix({reinterpret_cast<const char*>(bytes), size}) == size;
    };
    switch (kind) {
        case ColumnKind::character: return utf8 && field[0] >= 0x80 ? TextFault::noCharacter : TextFault::none;
        case ColumnKind::string:
            if (field[0] > capacity) return TextFault::overCapacity;
            return utf8 && !valid(field + 1, field[0]) ? TextFault::noText : TextFault::none;
        case ColumnKind::chars: return utf8 && !valid(field, capacity) ? TextFault::noText : TextFault::none;
        default: return TextFault::none;
    }
}

}  // namespace

std::string textFault(ColumnKind kind, std::size_t capacity, const unsigned char* field, Encoding encoding) {
    switch (findTextFault(kind, capacity, field, encoding)) {
        case TextFault::none: break;
        case TextFault::noCharacter: return "a byte that is no character of the code page";
        case TextFault::overCapacity:
            return "string length " + std::to_string(field[0]) + " above its capacity " + std::to_string(capacity);
        case TextFault::noText: return "bytes that are no text of the code page";
    }
    return {};
}

// What a column's cells need, found once.
struct RowFormatter::Plan {
    ColumnKind kind;
    std::size_t size;
    std::size_t capacity;
    bool isSigned;
    IeeeFormat format;
    std::string key;                     // what comes before the cell: ",", or ,"name": in JSON
    std::string keyCopy;                 // key and zeros up to a multiple of keyChunk bytes
    const Column* column;                // in columns_: the formatter may outlive the columns it was made from
    std::vector<std::string> nameCells;  // an enumeration's names as cells, in the order declared
    // Of a layout with variant parts: whether the column is of one, and
    // the values that name a form when it is the tag of one without a
    // default form.
    bool conditional = false;
    std::shared_ptr<const std::vector<std::int64_t>> forms = {};
};

// The text of each byte of a text field in the code page, for a CSV cell
// and for a JSON string, made from appendCsvCell's and appendJsonString's
// own rules, so that a byte is quoted and escaped as they would do it.
struct RowFormatter::Tables {
    ByteText csv[256];       // inside a CSV cell (a quote doubled)
    bool quotes[256];        // puts a CSV cell in quotes wherever it stands
    bool quotesEdge[256];    // puts it in quotes as the cell's first or last
    ByteText json[256];      // inside a JSON string
    ByteText c1[32];         // utf-8: U+0080-U+009F (C2 80 to C2 9F) in a JSON string
    std::uint16_t hex[256];  // the two upper-case hexadecimal digits, the first in the lower byte

    explicit Tables(Encoding encoding) {
        for (unsigned b = 0; b < 256; ++b) {
            const char raw = static_cast<char>(b);
            // UTF-8 fields are copied as they are once checked; a byte of
            // a single-byte page is its character or control picture.
            const std::string text = encoding == Encoding::utf8
                                         ? std::string(1, raw)
                                         : std::string(characterText(encoding, static_cast<unsigned char>(b)));
            std::string cell;
            appendCsvCell(text, cell);
            csv[b] = byteText(quotedByCsv(text) ? inner(cell) : std::string_view(cell));
            quotes[b] = quotedByCsv("a" + text + "a");
            quotesEdge[b] = quotedByCsv(text + "a") || quotedByCsv("a" + text);
            std::string string;
            appendJsonString(text, string);
            json[b] = byteText(inner(string));
            const char pair[2] = {upperHexDigits[b >> 4], upperHexDigits[b & 0xF]};
            std::memcpy(&hex[b], pair, 2);
        }
        for (unsigned b = 0; b < 32; ++b) {
            std::string string;
            appendJsonString(std::string{'\xC2', static_cast<char>(0x80 + b)}, string);
            c1[b] = byteText(inner(string));
        }
    }
};

void TextBuffer::grow(std::size_t n) {
    const std::size_t wanted = std::max(size_ + n, std::max<std::size_t>(2 * capacity_, 1 << 16));
    std::unique_ptr<char[]> data(new char[wanted]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = wanted;
}

RowFormatter::RowFormatter(const std::vector<Column>& columns, const CellStyle& style, RecordFormat format)
    : columns_(columns),
      tables_(std::make_unique<Tables>(style.encoding)),
      style_(style),
      json_(format == RecordFormat::jsonl) {
    // The record number and the row's ends.
    rowRoom_ = 24 + std::string_view("{\"record\":}\n").size() + std::max(byteTextSlack, keyChunk);
    header_ = "record";
    std::vector<PathStep> previous = {PathStep{"record", 0}};
    if (hasVariants(columns)) {
        variants_ = std::make_unique<Variants>(Variants{columns, tagForms(columns), {}});
        for (const Column& column : columns) variants_->paths.push_back(pathOf(column));
    }
    for (const Column& column : columns_) {
        header_ += ',';
        appendCsvCell(column.name, header_);
        Plan plan{kindOf(column.type),
                  column.size(),
                  column.capacity,
                  isSigned(column.type),
                  IeeeFormat::f64,
                  ",",
                  {},
                  &column,
                  {}};
        if (plan.kind == ColumnKind::ieee) plan.format = ieeeFormat(column.type);
        std::size_t longestName = 0;
        if (plan.kind == ColumnKind::enumeration) {
            plan.isSigned = isSigned(column.base);
            for (const auto& value : column.names->values) {
                std::string cell;
                if (json_) {
                    appendJsonString(value.second, cell);
                } else {
                    appendCsvCell(value.second, cell);
                }
                longestName = std::max(longestName, cell.size());
                plan.nameCells.push_back(std::move(cell));
            }
        }
        if (json_) {
            std::vector<PathStep> path = pathOf(column);
            plan.key.clear();
            appendBetween(previous, path, plan.key);
            previous = std::move(path);
        }
        if (variants_) {
            plan.conditional = bool(column.condition);
            plan.forms = variants_->forms[plans_.size()];
        }
        plan.keyCopy = plan.key;
        plan.keyCopy.resize((plan.key.size() + keyChunk - 1) / keyChunk * keyChunk, '\0');
        // Each byte of a text at most three bytes of UTF-8 (a doubled quote
        // two), six as a JSON escape; two quotes around.
        const std::size_t perByte = json_ ? 6 : 3;
        std::size_t cell = 0;
        switch (plan.kind) {
            case ColumnKind::real48: cell = shortestDecimalRoom; break;
            case ColumnKind::integer: cell = 24 + 2; break;
            case ColumnKind::ieee: cell = shortestRoom + 2; break;
            case ColumnKind::boolean: cell = 8; break;
            case ColumnKind::character:
            case ColumnKind::string:
            case ColumnKind::chars: cell = perByte * plan.size + 2; break;
            case ColumnKind::hex: cell = 2 * plan.capacity + 2; break;
            case ColumnKind::enumeration: cell = std::max<std::size_t>(longestName, 24 + 2); break;
            case ColumnKind::set: break;  // room asked for as it is written
            case ColumnKind::packedDate: cell = packedDateRoom + 2; break;
        }
        rowRoom_ += plan.key.size() + cell;
        plans_.push_back(std::move(plan));
    }
    header_ += '\n';
    if (json_) appendBetween(previous, {}, end_);
    end_ += json_ ? "}\n" : "\n";
    rowRoom_ += end_.size();
}

RowFormatter::~RowFormatter() = default;

std::string RowFormatter::header() const { return header_; }

namespace {

char* putByte(char* p, const ByteText& text) {
    std::memcpy(p, &text, sizeof text);
    return p + text.length;
}

// A column's key, keyChunk bytes at a time from its copy: the room of a row
// has that much to spare at its end.
char* putKey(char* p, const std::string& key, const std::string& copy) {
    for (std::size_t k = 0; k < key.size(); k += keyChunk) std::memcpy(p + k, copy.data() + k, keyChunk);
    return p + key.size();
}

}  // namespace

void RowFormatter::write(std::int64_t first, const unsigned char* records, std::size_t count, std::size_t stride,
                         const std::int64_t* offsets, TextBuffer& out, std::vector<CellFault>& faults) const {
    for (std::size_t k = 0; k < count; ++k) {
        char* p = out.room(rowRoom_);
        p = writeRow(first + static_cast<std::int64_t>(k), records + k * stride, offsets, p, out, faults);
        out.commit(p);
    }
}

char* RowFormatter::writeRow(std::int64_t record, const unsigned char* bytes, const std::int64_t* offsets, char* p,
                             TextBuffer& out, std::vector<CellFault>& faults) const {
    const Tables& t = *tables_;
    const bool utf8 = style_.encoding == Encoding::utf8;
    if (json_) p = put(p, "{\"record\":");
    p = writeInteger(p, record);
    std::size_t last = none;  // the last cell written into a JSON line
    for (std::size_t i = 0; i < plans_.size(); ++i) {
        const Plan& plan = plans_[i];
        const unsigned char* field = bytes + offsets[i];
        if (variants_ ? variantCell(i, record, bytes, offsets, last, p, out, faults)
                      : (p = putKey(p, plan.key, plan.keyCopy), false)) {
            continue;
        }
        // A text field's bytes, once they are known to be text.
        const unsigned char* text = field;
        std::size_t length = 0;
        switch (plan.kind) {
            case ColumnKind::real48:
                if (style_.exact) {
                    const std::string exact = exactDecimal(real48Of(field));
                    p = put(out.more(p, exact.size() + rowRoom_), exact);
                } else {
                    p += shortestDecimal(real48Of(field), p);
                }
                continue;
            case ColumnKind::integer: {
                const std::int64_t value = integerValue(field, plan.size, plan.isSigned);
                const bool quoted = json_ && !isJsonNumberInteger(value);
                if (quoted) *p++ = '"';
                p = writeInteger(p, value);
                if (quoted) *p++ = '"';
                continue;
            }
            case ColumnKind::ieee:
            case ColumnKind::boolean: {
                char* start = p;
                p = plan.kind == ColumnKind::ieee
                        ? writeShortest(plan.format, field, p)
                        : valueText(plan.kind, plan.size, plan.isSigned, plan.format, field, p);
                if (!json_ || plan.kind == ColumnKind::boolean) continue;
                if (!isJsonNumberIeee(plan.format, field,
                                      std::string_view(start, static_cast<std::size_t>(p - start)))) {
                    p = quoteInPlace(start, p);
                }
                continue;
            }
            case ColumnKind::enumeration: {
                const std::int64_t value = integerValue(field, plan.size, plan.isSigned);
                const std::size_t named = enumerationIndex(*plan.column->names, value);
                if (named < plan.nameCells.size()) {
                    p = put(p, plan.nameCells[named]);
                    continue;
                }
                const bool quoted = json_ && !isJsonNumberInteger(value);
                if (quoted) *p++ = '"';
                p = writeInteger(p, value);
                if (quoted) *p++ = '"';
                continue;
            }
            case ColumnKind::set: {
                thread_local std::string cell;
                cell.clear();
                appendSetCell(*plan.column, field, json_ ? RecordFormat::jsonl : RecordFormat::csv, cell);
                p = put(out.more(p, cell.size() + rowRoom_), cell);
                continue;
            }
            case ColumnKind::packedDate: {
                char* start = p;
                if (json_) *p++ = '"';
                p = packedDateText(plan.column->type, field, p);
                if (p == nullptr) {
                    faults.push_back({record, i, packedDateFault(plan.column->type, field)});
                    p = json_ ? put(start, "null") : start;
                    continue;
                }
                if (json_) *p++ = '"';
                continue;
            }
            case ColumnKind::hex: {
                if (json_) *p++ = '"';
                for (std::size_t k = 0; k < plan.capacity; ++k) std::memcpy(p + 2 * k, &t.hex[field[k]], 2);
                p += 2 * plan.capacity;
                if (json_) *p++ = '"';
                continue;
            }
            case ColumnKind::character:
            case ColumnKind::string:
            case ColumnKind::chars: {
                const bool string = plan.kind == ColumnKind::string;
                length = plan.kind == ColumnKind::character ? 1 : string ? field[0] : plan.capacity;
                text = field + (string ? 1 : 0);
                if (findTextFault(plan.kind, plan.capacity, field, style_.encoding) == TextFault::none) break;
                faults.push_back({record, i, textFault(plan.kind, plan.capacity, field, style_.encoding)});
                if (json_) p = put(p, "null");
                continue;
            }
        }
        if (json_) {
            *p++ = '"';
            for (std::size_t k = 0; k < length; ++k) {
                const unsigned char b = text[k];
                if (utf8 && startsC1(text + k, length - k)) {
                    p = putByte(p, t.c1[text[++k] - 0x80]);
                } else {
                    p = putByte(p, t.json[b]);
                }
            }
            *p++ = '"';
            continue;
        }
        bool quoted = length > 0 && (t.quotesEdge[text[0]] || t.quotesEdge[text[length - 1]]);
        for (std::size_t k = 0; k < length && !quoted; ++k) quoted = t.quotes[text[k]];
        if (quoted) *p++ = '"';
        for (std::size_t k = 0; k < length; ++k) p = putByte(p, t.csv[text[k]]);
        if (quoted) *p++ = '"';
    }
    if (variants_ && json_ && last + 1 != plans_.size()) {
        std::string end;
        appendBetween(last == none ? recordPath() : variants_->paths[last], {}, end);
        end += "}\n";
        return put(out.more(p, end.size()), end);
    }
    return put(p, end_);
}

std::vector<PathStep> RowFormatter::recordPath() { return {PathStep{"record", 0}}; }

bool RowFormatter::variantCell(std::size_t i, std::int64_t record, const unsigned char* bytes,
                               const std::int64_t* offsets, std::size_t& last, char*& p, TextBuffer& out,
                               std::vector<CellFault>& faults) const {
    const Plan& plan = plans_[i];
    // A form the tag does not choose: an empty CSV cell, no JSON member.
    if (plan.conditional && !isPresent(variants_->columns, i, bytes, offsets)) {
        if (!json_) *p++ = ',';
        return true;
    }
    if (!json_ || last + 1 == i) {
        p = putKey(p, plan.key, plan.keyCopy);
    } else {
        // After cells left out: from the last one written.
        std::string key;
        appendBetween(last == none ? recordPath() : variants_->paths[last], variants_->paths[i], key);
        p = put(out.more(p, key.size() + rowRoom_), key);
    }
    last = i;
    if (!plan.forms) return false;
    const std::int64_t value = tagValue(variants_->columns[i], bytes + offsets[i]);
    if (std::find(plan.forms->begin(), plan.forms->end(), value) != plan.forms->end()) return false;
    faults.push_back({record, i, "the tag " + std::to_string(value) + " names no form of its variant part"});
    if (json_) p = put(p, "null");
    return true;
}

}  // namespace real48tool

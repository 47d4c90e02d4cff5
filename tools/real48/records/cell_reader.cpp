#include "records/cell_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "bits/bits.h"
#include "failures/text.h"
#include "numbers/convert.h"
#include "records/bit_sets.h"
#include "records/columns.h"
#include "records/enumerations.h"
#include "records/packed_dates.h"
#include "records/row_writer.h"
#include "records/variants.h"

namespace real48tool {

namespace {

using Plan = CellReader::Plan;

Plan planOf(const Column& column) {
    Plan plan{&column, kindOf(column.type), static_cast<std::size_t>(column.offset), column.size(), 0,
              0,       IeeeFormat::f64};
    if (plan.kind == ColumnKind::integer) {
        const IntegerRange range = integerRange(column.type);
        plan.low = range.low;
        plan.high = range.high;
    }
    if (plan.kind == ColumnKind::ieee) plan.format = ieeeFormat(column.type);
    return plan;
}

// The integer of a cell, within low to high.
bool readInteger(std::string_view text, std::int64_t low, std::int64_t high, std::uint64_t& bits, std::string& why) {
    try {
        bits = static_cast<std::uint64_t>(parseInteger(text, low, high));
        return true;
    } catch (const Failure& failure) {
        why = failure.what();
        return false;
    }
}

// The text of a char, string[N] or chars[N] cell through the code page.
bool readText(const Plan& plan, std::string_view text, Encoding encoding, unsigned char* field, std::string& why) {
    const bool string = plan.kind == ColumnKind::string;
    const bool character = plan.kind == ColumnKind::character;
    const std::size_t room = character ? 1 : plan.column->capacity;
    unsigned char* target = field + (string ? 1 : 0);
    // No character takes more bytes in a page than in UTF-8: a text that
    // fits is encoded in its place; a longer one (which may still fit once
    // encoded) in a buffer of its own.
    thread_local std::string wide;
    char* out = reinterpret_cast<char*>(target);
    if (character || text.size() > room) {
        if (wide.size() < text.size()) wide.resize(text.size());
        out = wide.data();
    }
    std::size_t length = 0;
    if (!encodeInto(encoding, text, out, length)) {
        // Text is UTF-8: bytes that are not UTF-8 are no character at all.
        const std::size_t valid = utf8Prefix(text);
        why = valid != text.size()
                  ? "bytes that are not UTF-8 (from byte " + std::to_string(valid + 1) + " of the cell)"
                  : "a character that the code page cannot encode";
        return false;
    }
    if (character) {
        if (length != 1) {
            why = "not one character";
            return false;
        }
        field[0] = static_cast<unsigned char>(out[0]);
        return true;
    }
    if (length > room) {
        why = std::to_string(length) + " bytes, longer than " + std::to_string(room);
        return false;
    }
    if (out != reinterpret_cast<char*>(target)) std::memcpy(target, out, length);
    std::memset(target + length, 0, room - length);
    if (string) field[0] = static_cast<unsigned char>(length);
    return true;
}

// Each kind of cell converted into its field.
bool readReal48(std::string_view text, unsigned char* field, std::string& why) {
    try {
        const Real48 value = fromDecimal(text);
        std::memcpy(field, value.bytes, sizeof value.bytes);
    } catch (const Failure& failure) {
        why = failure.what();
        return false;
    }
    return true;
}

bool readIntegerField(const Plan& plan, std::string_view text, unsigned char* field, std::string& why) {
    std::uint64_t value = 0;
    if (!readInteger(text, plan.low, plan.high, value, why)) return false;
    storeLittleEndian(value, field, plan.size);
    return true;
}

bool readIeee(const Plan& plan, std::string_view text, unsigned char* field, std::string& why) {
    if (!parseNearest(plan.format, text, field)) {
        why = "not a number";
        return false;
    }
    // An infinity is written as one: a decimal that rounds to it is out of range.
    if (isInfinity(plan.format, field) && text.find("inf") == std::string_view::npos) {
        why = "out of range: too large for " + typeName(*plan.column) + " (the largest finite value is about " +
              largestFinite(plan.format) + "; inf and -inf are written so)";
        return false;
    }
    return true;
}

bool readBoolean(std::string_view text, unsigned char* field, std::string& why) {
    if (text == "false" || text == "true") {
        field[0] = text == "true" ? 1 : 0;
        return true;
    }
    std::uint64_t value = 0;
    if (!readInteger(text, 0, 255, value, why)) {
        why = "not false, true or a number from 0 to 255";
        return false;
    }
    field[0] = static_cast<unsigned char>(value);
    return true;
}

bool readHex(const Plan& plan, std::string_view text, unsigned char* field, std::string& why) {
    const std::size_t capacity = plan.column->capacity;
    if (text.size() != 2 * capacity) {
        why = "expected " + std::to_string(2 * capacity) + " hexadecimal digits, got " + std::to_string(text.size());
        return false;
    }
    for (std::size_t i = 0; i < capacity; ++i) {
        const int byte = hexByteValue(text.data() + 2 * i);
        if (byte < 0) {
            why = "not hexadecimal digits";
            return false;
        }
        field[i] = static_cast<unsigned char>(byte);
    }
    return true;
}

// The text converted into the field's bytes, whatever a template holds.
bool convert(const Plan& plan, std::string_view text, const CellStyle& style, unsigned char* field, std::string& why) {
    switch (plan.kind) {
        case ColumnKind::real48: return readReal48(text, field, why);
        case ColumnKind::integer: return readIntegerField(plan, text, field, why);
        case ColumnKind::ieee: return readIeee(plan, text, field, why);
        case ColumnKind::boolean: return readBoolean(text, field, why);
        case ColumnKind::character:
        case ColumnKind::string:
        case ColumnKind::chars: return readText(plan, text, style.encoding, field, why);
        case ColumnKind::hex: return readHex(plan, text, field, why);
        case ColumnKind::enumeration: return readEnumeration(*plan.column, text, field, why);
        case ColumnKind::set: return readSet(*plan.column, text, field, why);
        case ColumnKind::packedDate: return readPackedDate(plan.column->type, text, field, why);
    }
    why = "unknown type";
    return false;
}

// Whether bytes converted from a cell mean the original's value, though
// they differ from its bytes: then the original's stay.
bool sameAsOriginal(const Plan& plan, const unsigned char* field, const unsigned char* original) {
    switch (plan.kind) {
        // Every zero is the same value, whatever the bytes after its exponent byte.
        case ColumnKind::real48: return field[0] == 0 && original[0] == 0;
        // Every NaN has the same text.
        case ColumnKind::ieee: return sameValue(plan.format, field, original);
        // The same text, whatever the bytes after it.
        case ColumnKind::string: return field[0] == original[0] && std::memcmp(field + 1, original + 1, field[0]) == 0;
        // Every other type's text has one encoding.
        default: return false;
    }
}

// Whether the text is the one dump writes for the original's field, or
// empty where the original has none.
bool hasOriginalText(const Plan& plan, std::string_view text, const CellStyle& style, const unsigned char* original) {
    switch (plan.kind) {
        case ColumnKind::real48:
            if (style.exact) return exactDecimal(real48Of(original)) == text;
            [[fallthrough]];
        case ColumnKind::integer:
        case ColumnKind::ieee:
        case ColumnKind::boolean: {
            if (text.size() > valueRoom) return false;
            char own[valueRoom];
            const char* end = valueText(plan.kind, plan.size, isSigned(plan.column->type), plan.format, original, own);
            return std::string_view(own, static_cast<std::size_t>(end - own)) == text;
        }
        case ColumnKind::character:
        case ColumnKind::string:
        case ColumnKind::chars: {
            if (!real48tool::decodes(*plan.column, original, style)) return text.empty();
            const bool string = plan.kind == ColumnKind::string;
            const std::size_t length = plan.kind == ColumnKind::character ? 1
                                       : string                           ? original[0]
                                                                          : plan.column->capacity;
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
        case ColumnKind::hex:
            return false;  // its bytes are its text's, whatever the case of its digits
        // A name or a number, and a set's members, in more than one text.
        case ColumnKind::enumeration:
        case ColumnKind::set: return false;
        // A date's text has one encoding.
        case ColumnKind::packedDate: return text.empty() && !real48tool::decodes(*plan.column, original, style);
    }
    return false;
}

}  // namespace

CellReader::CellReader(const std::vector<Column>& columns, const CellStyle& style) : style_(style) {
    plans_.reserve(columns.size());
    for (const Column& column : columns) plans_.push_back(planOf(column));
    if (hasVariants(columns)) {
        columns_ = &columns;
        for (const Column& column : columns) offsets_.push_back(column.offset);
        forms_ = tagForms(columns);
    }
}

// Of a layout with variant parts, column i's cell where its form or its
// tag decides it: done, when it is taken (or refused, false with why).
bool CellReader::variantCell(std::size_t i, const std::string_view* texts, const unsigned char* nulls,
                             unsigned char* record, const unsigned char* kept, std::string& why, bool& done) const {
    const Plan& plan = plans_[i];
    const bool left = nulls != nullptr && nulls[i] == absent;
    done = true;
    if ((*columns_)[i].condition && !isPresent(*columns_, i, record, offsets_.data())) {
        // A form the tag does not choose keeps its bytes: the template's, or zeros.
        if (left || (nulls != nullptr && nulls[i] != 0) || texts[i].empty()) return true;
        const Column& tag = (*columns_)[(*columns_)[i].condition->tag];
        why = "a cell, where the tag " + quotedWhole(tag.name) + " (" +
              std::to_string(tagValue(tag, record + tag.offset)) + ") chooses another form";
        return false;
    }
    if (left) {
        why = "missing";
        return false;
    }
    // An empty cell of a tag that names no form in the template: dump left it so.
    if (kept != nullptr && forms_[i] && texts[i].empty() && (nulls == nullptr || nulls[i] == 0) && !decodes(i, kept)) {
        std::memcpy(record + plan.offset, kept, plan.size);
        return true;
    }
    done = false;
    return true;
}

bool CellReader::read(std::size_t i, std::string_view text, unsigned char* field, const unsigned char* original,
                      std::string& why) const {
    const Plan& plan = plans_[i];
    // A cell that reads as the original's own text has the original's value:
    // its bytes stay, and nothing needs converting (the common case of a
    // file loaded back with few edits). An empty cell where the original has
    // no text is the empty cell that dump wrote for it.
    if (original != nullptr && hasOriginalText(plan, text, style_, original)) {
        std::memcpy(field, original, plan.size);
        return true;
    }
    if (!convert(plan, text, style_, field, why)) return false;
    if (original == nullptr) return true;
    // A cell of the original's value in another text keeps the original's bytes too.
    if (sameAsOriginal(plan, field, original)) std::memcpy(field, original, plan.size);
    // A set's cell says nothing of the bits of no member.
    if (plan.kind == ColumnKind::set) keepUndeclaredBits(*plan.column, field, original);
    return true;
}

bool CellReader::readRow(const std::string_view* texts, const unsigned char* nulls, unsigned char* record,
                         const unsigned char* original, std::size_t& failed, std::string& why) const {
    for (std::size_t i = 0; i < plans_.size(); ++i) {
        const std::size_t offset = plans_[i].offset;
        const unsigned char* kept = original != nullptr ? original + offset : nullptr;
        bool done = false;
        if (columns_ != nullptr && !variantCell(i, texts, nulls, record, kept, why, done)) {
            failed = i;
            return false;
        }
        if (done) continue;
        if (nulls != nullptr && nulls[i] != 0) {
            if (kept != nullptr && !decodes(i, kept)) continue;
            why = "null, where the template's field has a value to give";
        } else if (kept == nullptr ? convert(plans_[i], texts[i], style_, record + offset, why)
                                   : read(i, texts[i], record + offset, kept, why)) {
            continue;
        }
        failed = i;
        return false;
    }
    return true;
}

bool CellReader::decodes(std::size_t i, const unsigned char* field) const {
    if (!forms_.empty() && forms_[i]) {
        const std::int64_t value = tagValue(*plans_[i].column, field);
        return std::find(forms_[i]->begin(), forms_[i]->end(), value) != forms_[i]->end();
    }
    return real48tool::decodes(*plans_[i].column, field, style_);
}

bool decodes(const Column& column, const unsigned char* bytes, const CellStyle& style) {
    if (kindOf(column.type) == ColumnKind::packedDate) return packedDateFault(column.type, bytes).empty();
    return textFault(kindOf(column.type), column.capacity, bytes, style.encoding).empty();
}

}  // namespace real48tool

/*
 * Stores a set as a bit field of capacity bytes, one bit per member counted up from bitBase, and
 * turns it into cell text and back. Which bits are declared comes from the column's names or,
 * without names, from its range of members. Writing leaves out undeclared bits and reading refuses
 * undeclared members, so after a read keepUndeclaredBits can restore those bits from the original
 * bytes, and sameMembers compares without them. Reading indexes the field by member with no bounds
 * check of its own, so the column must be one that checkSet accepts.
 */
#include "records/bit_sets.h"

#include <cstring>

#include "failures/failure.h"
#include "failures/text.h"
#include "numbers/decimal_text.h"
#include "records/csv.h"
#include "records/enumerations.h"
#include "records/jsonl.h"
#include "records/records_in_place.h"

namespace real48tool {

namespace {

// The member of bit i of byte k.
std::int64_t memberOf(const Column& column, std::size_t k, unsigned i) {
    return column.bitBase + static_cast<std::int64_t>(8 * k + i);
}

// With names, only the named values count and firstMember and lastMember are ignored.
bool isDeclared(const Column& column, std::int64_t member) {
    if (column.names != nullptr) return enumerationName(*column.names, member) != nullptr;
    return member >= column.firstMember && member <= column.lastMember;
}

// The bits of byte k that are declared members.
unsigned char declaredMask(const Column& column, std::size_t k) {
    // For set[10..20], byte 0 stands for members 8 to 15 and gives 0xFC; byte 1 stands for 16 to
    // 23 and gives 0x1F.
    unsigned mask = 0;
    for (unsigned i = 0; i < 8; ++i) mask |= isDeclared(column, memberOf(column, k, i)) ? 1U << i : 0U;
    return static_cast<unsigned char>(mask);
}

// The text of a member in a cell: its name, or its number.
void appendMember(const Column& column, std::int64_t member, RecordFormat format, std::string& out) {
    const std::string* name = column.names != nullptr ? enumerationName(*column.names, member) : nullptr;
    if (name == nullptr) {
        out += std::to_string(member);
    } else if (format == RecordFormat::jsonl) {
        appendJsonString(*name, out);
    } else {
        out += *name;
    }
}

// The member that an item of a cell names into member; false, with the reason, when none does.
bool memberNamed(const Column& column, std::string_view item, std::int64_t& member, std::string& why) {
    // A name is tried first, then a number, so a column with names takes its members by number
    // too.
    if (column.names == nullptr || !enumerationValue(*column.names, item, member)) {
        try {
            // The whole 64-bit range is let through here, so that a number outside the set gets
            // the more exact reason below.
            member = parseInteger(item, INT64_MIN, INT64_MAX);
        } catch (const Failure&) {
            why = (column.names != nullptr ? "no member named " : "not a member number: ") + quotedWhole(item);
            return false;
        }
    }
    // This also keeps readSet inside the field, since a declared member has a bit there.
    if (!isDeclared(column, member)) {
        why = "member " + std::to_string(member) + " is not one of " + setTypeName(column);
        return false;
    }
    return true;
}

}  // namespace

Column setOfRange(std::string_view range) {
    const std::size_t dots = range.find("..");
    if (dots == std::string_view::npos) failUsage("bad set " + quoted(range) + ": expected set[LO..HI]");
    Column column{ColumnType::set, 0, 0, {}};
    try {
        column.firstMember = parseInteger(range.substr(0, dots), 0, 255);
        // LO is the least value allowed for HI, so a reversed range fails here.
        column.lastMember = parseInteger(range.substr(dots + 2), column.firstMember, 255);
    } catch (const Failure& why) {
        failUsage("bad members in set[" + std::string(range) + "]: " + why.what() + " (0 <= LO <= HI <= 255)");
    }
    // Members start at a byte boundary: set[10..20] gets bitBase 8 and 2 - 1 + 1 = 2 bytes, with
    // 8, 9 and 21 to 23 as undeclared bits.
    column.bitBase = column.firstMember / 8 * 8;
    column.capacity = static_cast<std::size_t>(column.lastMember / 8 - column.firstMember / 8 + 1);
    return column;
}

std::string setTypeName(const Column& column) {
    if (column.names != nullptr) {
        return "set of " + (column.names->name.empty() ? std::string("an enumeration") : column.names->name);
    }
    return "set[" + std::to_string(column.firstMember) + ".." + std::to_string(column.lastMember) + "]";
}

void checkSet(const Column& column) {
    const std::string of = "the set of column " + quotedWhole(column.name);
    // Zero bytes must be ruled out first, because capacity - 1 below would wrap around.
    if (column.capacity == 0) failUsage(of + " has no bytes");
    const std::int64_t last = memberOf(column, column.capacity - 1, 7);
    const auto outside = [&](std::int64_t member) {
        return member < column.bitBase || member > last
                   ? " is outside its bits, members " + std::to_string(column.bitBase) + " to " + std::to_string(last)
                   : std::string();
    };
    if (column.names != nullptr) {
        checkEnumerationNames(*column.names, of);
        for (const auto& [value, name] : column.names->values) {
            const std::string why = outside(value);
            if (!why.empty()) failUsage(of + ": " + quotedWhole(name) + " = " + std::to_string(value) + why);
        }
        return;
    }
    if (column.firstMember > column.lastMember) failUsage(of + " has no members");
    // The members of a range are contiguous, so if both ends have a bit, those between have one
    // too.
    for (const std::int64_t member : {column.firstMember, column.lastMember}) {
        const std::string why = outside(member);
        if (!why.empty()) failUsage(of + ": member " + std::to_string(member) + why);
    }
}

// Members come out in ascending order: for set[10..20] the bytes 04 10 (hex) give 10 20 in CSV and
// [10,20] in JSONL. An empty set is an empty cell or [].
void appendSetCell(const Column& column, const unsigned char* field, RecordFormat format, std::string& out) {
    const bool json = format == RecordFormat::jsonl;
    thread_local std::string cell;
    cell.clear();
    if (json) cell += '[';
    bool first = true;
    for (std::size_t k = 0; k < column.capacity; ++k) {
        if (field[k] == 0) continue;
        for (unsigned i = 0; i < 8; ++i) {
            const std::int64_t member = memberOf(column, k, i);
            if ((field[k] >> i & 1U) == 0 || !isDeclared(column, member)) continue;
            if (!first) cell += json ? ',' : ' ';
            first = false;
            appendMember(column, member, format, cell);
        }
    }
    if (json) {
        out += cell;
        out += ']';
    } else {
        appendCsvCell(cell, out);
    }
}

// The field is cleared first and filled item by item, so after a false return it holds the members
// taken so far, not its old bytes. A repeated member sets the same bit again, and an empty text is
// the empty set.
bool readSet(const Column& column, std::string_view text, unsigned char* field, std::string& why) {
    std::memset(field, 0, column.capacity);
    const auto take = [&](std::string_view item) {
        std::int64_t member = 0;
        if (!memberNamed(column, item, member, why)) return false;
        const auto bit = static_cast<std::uint64_t>(member - column.bitBase);
        field[bit / 8] = static_cast<unsigned char>(field[bit / 8] | 1U << (bit % 8));
        return true;
    };
    const std::size_t start = text.find_first_not_of(' ');
    // The first character that is not a space picks the syntax, whatever format the text came
    // from.
    if (start != std::string_view::npos && text[start] == '[') {
        thread_local std::vector<JsonMember> items;
        thread_local std::string scratch;
        try {
            parseJsonArray(text, items, scratch);
        } catch (const RecordsTextError& error) {
            why = "not a JSON array of members: " + error.reason();
            return false;
        }
        for (const JsonMember& item : items) {
            if (item.kind != JsonValue::Kind::string && item.kind != JsonValue::Kind::number) {
                why = "a JSON array of members holding " + std::string(item.text);
                return false;
            }
            if (!take(item.text)) return false;
        }
        return true;
    }
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view item = text.substr(0, space);
        // Leading, trailing and doubled spaces give empty items, which are skipped.
        if (!item.empty() && !take(item)) return false;
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    return true;
}

// Declared bits come from field, the others from original: with mask 0x1F, field 0x02 and original
// 0xE1 give 0xE2.
void keepUndeclaredBits(const Column& column, unsigned char* field, const unsigned char* original) {
    for (std::size_t k = 0; k < column.capacity; ++k) {
        const unsigned mask = declaredMask(column, k);
        field[k] = static_cast<unsigned char>((field[k] & mask) | (original[k] & ~mask));
    }
}

bool sameMembers(const Column& column, const unsigned char* a, const unsigned char* b) {
    for (std::size_t k = 0; k < column.capacity; ++k) {
        // The exclusive or marks the bits that differ, and the mask drops those no text could
        // show.
        if (((a[k] ^ b[k]) & declaredMask(column, k)) != 0) return false;
    }
    return true;
}

}  // namespace real48tool

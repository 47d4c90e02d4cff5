/*
 * Turns the text of column types, of --column options and of --layout lists into Column values,
 * and checks a whole list of columns together. One constant table, indexed by the number of the
 * type, supplies the fixed sizes, the kinds and the names. columnOfType parses a type alone;
 * parseColumn and parseLayout call it and then fill in name and offset. Neither parser calls
 * checkColumns, so clashing names and overlaps come to light only when a caller runs it on the
 * finished list.
 */
#include "records/columns.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>

#include "failures/failure.h"
#include "failures/text.h"
#include "numbers/decimal_text.h"
#include "numbers/ieee.h"
#include "records/bit_sets.h"
#include "records/enumerations.h"

namespace real48tool {

namespace {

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
    {"enum", ColumnType::enumeration, 0, ColumnKind::enumeration},
    {"set", ColumnType::set, 0, ColumnKind::set},
    {"fatdate", ColumnType::fatDate, 2, ColumnKind::packedDate},
    {"fattime", ColumnType::fatTime, 2, ColumnKind::packedDate},
    {"fatdatetime", ColumnType::fatDateTime, 4, ColumnKind::packedDate},
};

// The count matters as much as the order: with the last row missing, the loop would still pass and
// a lookup of fatDateTime would read past the table. It is measured from fatDateTime, so a type
// added after that one has to take its place here.
constexpr bool inTypeOrder() {
    for (std::size_t i = 0; i < std::size(typeNames); ++i) {
        if (static_cast<std::size_t>(typeNames[i].type) != i) return false;
    }
    return std::size(typeNames) == static_cast<std::size_t>(ColumnType::fatDateTime) + 1;
}
static_assert(inTypeOrder(), "a row for each column type, in the order of ColumnType");

// The most bytes a sized column may take: as many as a record may have.
constexpr std::int64_t largestRecord = std::numeric_limits<std::int32_t>::max();

}  // namespace

ColumnKind kindOf(ColumnType type) { return typeNames[static_cast<std::size_t>(type)].kind; }

bool isSigned(ColumnType type) {
    return type == ColumnType::i8 || type == ColumnType::i16 || type == ColumnType::i32 || type == ColumnType::i64;
}

// Holds for integer types only: i8 gives -128 to 127 and u16 gives 0 to 65535. Any other type
// counts as unsigned here, and an f64 would reach a shift by 64 bits, which is undefined, so check
// kindOf first.
IntegerRange integerRange(ColumnType type) {
    const unsigned bits = static_cast<unsigned>(8 * typeNames[static_cast<std::size_t>(type)].size);
    if (!isSigned(type)) return {0, static_cast<std::int64_t>((std::uint64_t{1} << bits) - 1)};
    // The general formula below would overflow for 64 bits, since 2 to the power 63 does not fit
    // in an int64_t.
    if (bits == 64) return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    return {-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1};
}

// Anything but f32 and f64 comes out as f80, so the caller must already know that the column is of
// the ieee kind.
IeeeFormat ieeeFormat(ColumnType type) {
    return type == ColumnType::f32 ? IeeeFormat::f32 : type == ColumnType::f64 ? IeeeFormat::f64 : IeeeFormat::f80;
}

std::size_t Column::size() const {
    switch (type) {
        // A string takes one byte more than its N: string[20] fills 21 bytes.
        case ColumnType::string: return capacity + 1;
        case ColumnType::chars:
        case ColumnType::hex:
        case ColumnType::set: return capacity;
        // The enumeration's own row has size 0; its bytes are those of its integer type.
        case ColumnType::enumeration: return typeNames[static_cast<std::size_t>(base)].size;
        default: return typeNames[static_cast<std::size_t>(type)].size;
    }
}

Column columnOfType(std::string_view type) {
    const std::size_t bracket = type.find('[');
    const std::string_view base = type.substr(0, bracket);
    // Sets go first because their brackets hold a range, not a count. The test for a final ']'
    // also keeps the length from wrapping below zero: "set[0..31]" has 10 characters and its
    // bracket at 3, so 5 characters, "0..31", are passed on.
    if (base == "set" && bracket != std::string_view::npos && type.back() == ']') {
        return setOfRange(type.substr(bracket + 1, type.size() - bracket - 2));
    }
    if (base == "enum") failUsage("an enumeration needs the names of its values: declare it in a layout file");
    for (const TypeName& known : typeNames) {
        if (known.name != base || known.type == ColumnType::set) continue;
        // Brackets must be there exactly when the row's size is 0. Both "string" and "i16[2]"
        // therefore leave the loop and end in the unknown type error.
        if ((known.size == 0) != (bracket != std::string_view::npos) ||
            (bracket != std::string_view::npos && type.back() != ']')) {
            break;
        }
        Column column{known.type, 0, 0, {}};
        if (known.size == 0) {
            const std::string_view count = type.substr(bracket + 1, type.size() - bracket - 2);
            // The lower bound is 1 for all sized types, so chars[0] is refused, as is string[256].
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
              " (real48, i8, u8, i16, u16, i32, u32, i64, f32, f64, f80, bool, char, string[N], chars[N], hex[N], "
              "fatdate, fattime, fatdatetime, set[LO..HI])");
}

// Splits at the first '@' and then at the first ':' after it, so a name may itself hold a colon:
// "i16@4:a:b" is an i16 at offset 4 named "a:b". Without a colon, "i16@4" is named "offset_4".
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

// Each column starts where the one before it ends: "id:u16,name:string[20],x:real48" gives the
// offsets 0, 2 and 23. Empty text and a trailing comma both leave an empty item, which is refused.
std::vector<Column> parseLayout(std::string_view text) {
    std::vector<Column> columns;
    std::int64_t offset = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // The last colon parts name from type, so a name may hold colons, but no comma, since the
        // items are cut at commas first.
        const std::size_t colon = item.rfind(':');
        if (colon == std::string_view::npos || colon == 0) {
            failUsage("bad --layout item " + quoted(item) + ": expected NAME:TYPE");
        }
        Column column = columnOfType(item.substr(colon + 1));
        column.name = std::string(item.substr(0, colon));
        column.offset = offset;
        offset += static_cast<std::int64_t>(column.size());
        // Tested after each column, so the running sum stops long before it could overflow.
        if (offset > largestRecord) failUsage("--layout is larger than the largest record");
        columns.push_back(std::move(column));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return columns;
}

void checkColumns(const std::vector<Column>& columns) {
    // Pointers into the caller's vector. While the first loop runs, this is the list of columns
    // already seen, against which names are compared; afterwards it is sorted for the overlap
    // test.
    std::vector<const Column*> byOffset;
    for (const Column& column : columns) {
        // Names are written into the header or each JSON object as they
        // are, and rows are always UTF-8.
        if (utf8Prefix(column.name) != column.name.size()) {
            failUsage("the column name " + quotedWhole(column.name) + " is not UTF-8 text");
        }
        // The rows' first column, the record number, has that name already.
        const std::string& top = column.path.empty() ? column.name : column.path.front().name;
        if (top == "record") failUsage("a column named 'record': that is the record number's column");
        if (column.type == ColumnType::enumeration) checkEnumeration(column);
        if (column.type == ColumnType::set) checkSet(column);
        for (const Column* other : byOffset) {
            if (other->name == column.name) failUsage("two columns named " + quotedWhole(column.name));
        }
        byOffset.push_back(&column);
    }
    // A JSON row has one member of each name: an object of a nested
    // layout's fields, or a cell.
    std::set<std::string_view> nested;
    // A pass of its own, since a plain column may come before the nested fields whose object has
    // the same name.
    for (const Column& column : columns) {
        if (column.path.size() > 1) nested.insert(column.path.front().name);
    }
    for (const Column& column : columns) {
        if (column.path.size() <= 1 && nested.count(column.name) != 0) {
            failUsage("a column named " + quotedWhole(column.name) + " beside the layout's fields inside " +
                      quotedWhole(column.name));
        }
    }
    // The sweep below looks only backwards, so it needs the columns by rising offset.
    std::sort(byOffset.begin(), byOffset.end(), [](const Column* a, const Column* b) { return a->offset < b->offset; });
    // The columns of a variant part's forms lie over one another: a layout
    // file has checked them against each other. Each column is held to the
    // one reaching furthest before it, or to the one of no variant part
    // that does when it is of one.
    const auto end = [](const Column* column) { return column->offset + static_cast<std::int64_t>(column->size()); };
    // The furthest reach is kept, not just the previous column, because forms of a variant part
    // differ in length. With forms at bytes 4 to 11 and 4 to 5, a fixed column at 8 clears the
    // shorter one but must still be refused for the longer.
    const Column* reach = nullptr;
    const Column* reachFixed = nullptr;
    for (const Column* column : byOffset) {
        const Column* before = column->condition ? reachFixed : reach;
        // The end is the first byte after a column, so columns that merely touch are accepted.
        if (before != nullptr && end(before) > column->offset) {
            failUsage("columns " + quotedWhole(before->name) + " and " + quotedWhole(column->name) + " overlap");
        }
        if (reach == nullptr || end(column) > end(reach)) reach = column;
        if (!column->condition && (reachFixed == nullptr || end(column) > end(reachFixed))) reachFixed = column;
    }
}

// Enumerations are left out although their cells can be names, because a value without a name is
// written as a number.
bool isTextColumn(const Column& column) {
    const ColumnKind kind = kindOf(column.type);
    return kind == ColumnKind::character || kind == ColumnKind::string || kind == ColumnKind::chars ||
           kind == ColumnKind::hex || kind == ColumnKind::packedDate;
}

// Enumerations and sets are handled before the table is used, as their rows have size 0 and would
// otherwise be written with a capacity in brackets. An unnamed enumeration over u8 becomes "enum
// of u8".
std::string typeName(const Column& column) {
    if (column.type == ColumnType::enumeration) {
        const std::string base = typeName(Column{column.base, 0, 0, {}});
        return column.names != nullptr && !column.names->name.empty() ? column.names->name : "enum of " + base;
    }
    if (column.type == ColumnType::set) return setTypeName(column);
    const auto& entry = typeNames[static_cast<std::size_t>(column.type)];
    std::string name(entry.name);
    if (entry.size == 0) {
        // Appended piece by piece: "[" + text makes g++ 12 at -O3 warn falsely (-Wrestrict).
        name += '[';
        name += std::to_string(column.capacity);
        name += ']';
    }
    return name;
}

}  // namespace real48tool

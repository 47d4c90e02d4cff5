/*
 * Looks up the names and values of enumerations, reads a cell's text into its field, and checks
 * declarations. The lookups go through the values in declared order and stop at the first match.
 * readEnumeration tests neither the names pointer nor the range of a named value, so a column must
 * pass checkEnumeration before cells are read.
 */
#include "records/enumerations.h"

#include "bits/bits.h"
#include "failures/failure.h"
#include "failures/text.h"
#include "numbers/decimal_text.h"
#include "records/codepage.h"

namespace real48tool {

// Values may repeat, names may not: with "on" and "yes" both declared for 1, the number 1 yields
// "on", while either name reads back as 1.
std::size_t enumerationIndex(const Enumeration& names, std::int64_t value) {
    std::size_t i = 0;
    while (i < names.values.size() && names.values[i].first != value) ++i;
    return i;
}

const std::string* enumerationName(const Enumeration& names, std::int64_t value) {
    const std::size_t i = enumerationIndex(names, value);
    // The pointer leads into names and lasts only as long as that list is unchanged.
    return i < names.values.size() ? &names.values[i].second : nullptr;
}

bool enumerationValue(const Enumeration& names, std::string_view name, std::int64_t& value) {
    for (const auto& [known, own] : names.values) {
        if (own == name) {
            value = known;
            return true;
        }
    }
    return false;
}

bool readEnumeration(const Column& column, std::string_view text, unsigned char* field, std::string& why) {
    std::int64_t value = 0;
    // Names are tried before numbers; this is unambiguous because no accepted name begins with a
    // digit or a sign.
    if (!enumerationValue(*column.names, text, value)) {
        const IntegerRange range = integerRange(column.base);
        try {
            value = parseInteger(text, range.low, range.high);
        } catch (const Failure& failure) {
            why = "neither a name of " + typeName(column) + " nor its number: " + failure.what();
            return false;
        }
    }
    // The cast turns a negative value into two's complement, so -2 in an i16 has the low bytes FE
    // FF. On failure the field is left untouched.
    storeLittleEndian(static_cast<std::uint64_t>(value), field, column.size());
    return true;
}

void checkEnumerationNames(const Enumeration& names, const std::string& of) {
    const auto& values = names.values;
    if (values.empty()) failUsage(of + " has no names");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& name = values[i].second;
        bool blank = false;
        // The cast keeps bytes of 0x80 and above, parts of UTF-8 characters, from counting as
        // negative where char is signed.
        for (const char c : name) blank = blank || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
        // An empty name is given a digit as its lead, so the test for digits refuses it.
        const char lead = name.empty() ? '0' : name[0];
        if (blank || (lead >= '0' && lead <= '9') || lead == '-' || lead == '+' || lead == '[' ||
            utf8Prefix(name) != name.size()) {
            failUsage(of + ": the name " + quotedWhole(name) +
                      " cannot be told from a number or a list (empty, beginning with a digit, a sign or '[', "
                      "holding a space or a control character, or not UTF-8)");
        }
        for (std::size_t k = 0; k < i; ++k) {
            if (values[k].second == name) failUsage(of + " names two values " + quotedWhole(name));
        }
    }
}

void checkEnumeration(const Column& column) {
    const std::string of = "the enumeration of column " + quotedWhole(column.name);
    if (column.names == nullptr) failUsage(of + " has no names");
    // Must come before integerRange, which is meaningful for integer types only.
    if (kindOf(column.base) != ColumnKind::integer) failUsage(of + " is not of an integer type");
    checkEnumerationNames(*column.names, of);
    const IntegerRange range = integerRange(column.base);
    for (const auto& [value, name] : column.names->values) {
        // Without this, 300 named in a u8 enumeration would lose its high byte when stored.
        if (value < range.low || value > range.high) {
            failUsage(of + ": " + quotedWhole(name) + " = " + std::to_string(value) + " is outside " +
                      typeName(Column{column.base, 0, 0, {}}));
        }
    }
}

}  // namespace real48tool

// Enumerations: an integer field whose values have names. A cell is the
// value's name, or its decimal number when it has none, so that no value
// is lost; either is read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/columns.h"

namespace real48tool {

// The index in names.values of the value's name, the first declared;
// names.values.size() when it has none.
std::size_t enumerationIndex(const Enumeration& names, std::int64_t value);
// The value's name, the first declared; nullptr when it has none.
const std::string* enumerationName(const Enumeration& names, std::int64_t value);
// The value of a name; false when no value has it.
bool enumerationValue(const Enumeration& names, std::string_view name, std::int64_t& value);
// The text of an enumeration cell (a name or a number) into the field's
// bytes; false, with the reason in why, when it is neither.
bool readEnumeration(const Column& column, std::string_view text, unsigned char* field, std::string& why);
// Usage errors, each message beginning with of: no names, a name given
// twice, and names that a cell could not tell from a number or from a set's
// list (empty, beginning with a digit, a sign or '[', or holding a space or
// a control character).
void checkEnumerationNames(const Enumeration& names, const std::string& of);
// The same for an enumeration column, and a base that is no integer type
// or a value outside it.
void checkEnumeration(const Column& column);

}  // namespace real48tool

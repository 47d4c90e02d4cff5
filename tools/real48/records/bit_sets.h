// Sets: a bit map whose bit i of byte k is member bitBase + 8k + i. A cell
// lists the members that the field holds, ascending: in CSV separated by
// one space (empty for the empty set), in JSON as an array; numbers, or
// names for a set of an enumeration. Bits of no declared member are not
// shown, and come back from the template.
#pragma once

#include <string>
#include <string_view>

#include "records/columns.h"

namespace real48tool {

// set[LO..HI] (LO..HI the text): members LO to HI, 0 <= LO <= HI <= 255,
// in the bytes LO div 8 to HI div 8.
Column setOfRange(std::string_view range);
// "set[LO..HI]", or "set of NAME" for a set of an enumeration.
std::string setTypeName(const Column& column);
// Usage errors: a set of no bytes, or members outside its bytes.
void checkSet(const Column& column);

// Appends the cell of the set's members, as a CSV cell (quoted where it
// needs it) or a JSON array.
void appendSetCell(const Column& column, const unsigned char* field, RecordFormat format, std::string& out);
// The text of a set cell into the field's bytes: members separated by
// spaces, or a JSON array of numbers and strings; bits of no declared
// member are cleared. False, with the reason in why, for a member that is
// not declared or text that is no list.
bool readSet(const Column& column, std::string_view text, unsigned char* field, std::string& why);
// The bits of no declared member in field set as they are in original.
void keepUndeclaredBits(const Column& column, unsigned char* field, const unsigned char* original);
// Whether the two fields hold the same declared members.
bool sameMembers(const Column& column, const unsigned char* a, const unsigned char* b);

}  // namespace real48tool

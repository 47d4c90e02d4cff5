// The packed dates and times of the FAT file system as ISO 8601 text: a
// 16-bit date (1990-01-07), a 16-bit time to the even second (13:45:08), and
// the two as one 32-bit date-time (1990-01-07T13:45:08).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/columns.h"

namespace real48tool {

// Room for the text that packedDateText writes.
inline constexpr std::size_t packedDateRoom = 19;

// The text of a fatdate, fattime or fatdatetime field, written at out;
// its end, or nullptr when the field holds no date or time.
char* packedDateText(ColumnType type, const unsigned char* field, char* out);
// Why the field holds no date or time; empty when it holds one.
std::string packedDateFault(ColumnType type, const unsigned char* field);
// The text into the field's bytes; false, with the reason in why, when it
// is no date or time, or one that the field cannot hold.
bool readPackedDate(ColumnType type, std::string_view text, unsigned char* field, std::string& why);

}  // namespace real48tool

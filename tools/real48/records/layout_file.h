// A layout file: the record declaration of the program that wrote the
// records, one field a line, with arrays, nested records, variant parts,
// padding and explicit offsets, compiled into the flat columns that dump
// and load use (a leaf column per cell, with its full name, offset and JSON
// path).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/columns.h"

namespace real48tool {

struct Layout {
    std::vector<Column> columns;
    std::int64_t recordSize = 0;  // the layout's own size: its `size`, else the fields' end
};

// The layout that text declares; source names it in the messages of its
// errors (SOURCE:LINE:COLUMN: ...), which are usage Failures.
Layout parseLayoutFile(std::string_view text, std::string_view source);

// The most leaf columns a layout may have, and the most bytes of a layout file.
inline constexpr std::size_t mostLayoutColumns = std::size_t{1} << 20;
inline constexpr std::size_t layoutFileLimit = std::size_t{1} << 24;

}  // namespace real48tool

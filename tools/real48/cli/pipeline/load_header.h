// The header row of a load's CSV rows: where each column stands among a
// row's cells, the record column, and, against a template, whether it is
// the header that dump writes, so that each row is held first against the
// row dump writes for its record (as_dumped.cpp).
#pragma once

#include <cstddef>
#include <string_view>

#include "cli/pipeline/row_batch.h"

namespace real48tool {

// Where the header row ended: its bytes, its line and the line after it.
struct HeaderEnd {
    std::size_t bytes;
    std::size_t line;
    std::size_t nextLine;
};

// Reads the header at the start of text into context. Throws for a header
// that is malformed, lacks a column, names one twice or, against a
// template, has no record column (unless the rows are in record order) or
// one misspelled.
HeaderEnd readHeader(std::string_view text, RowsContext& context);

}  // namespace real48tool

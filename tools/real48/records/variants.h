// The variant parts of a layout in a record's bytes: which of its columns
// are present, by their tags' values, and which values of a tag name a form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/columns.h"

namespace real48tool {

// The value of a tag column's field (an integer, bool or char).
std::int64_t tagValue(const Column& tag, const unsigned char* field);

// Whether column i of the record is present: it is of no variant part, or
// its tag's value chooses its form and its tag is present; offsets[k] is
// column k's offset in the record.
bool isPresent(const std::vector<Column>& columns, std::size_t i, const unsigned char* record,
               const std::int64_t* offsets);

// The values that name a form, of each column that is the tag of a
// variant part without a default form; null for the other columns (every
// value of theirs decodes).
std::vector<std::shared_ptr<const std::vector<std::int64_t>>> tagForms(const std::vector<Column>& columns);

// Whether a layout has columns of variant parts.
bool hasVariants(const std::vector<Column>& columns);

}  // namespace real48tool

// What a load asks of its rows: the columns and their text, the record, the
// jobs, and the template the records start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/columns.h"

namespace real48tool {

struct LoadRequest {
    const std::vector<Column>& columns;
    CellStyle style;
    RecordFormat format;
    std::size_t recordSize;
    unsigned jobs;
    std::string name;  // of the rows' input, for messages
    // The template, whose record each row starts from: its descriptor (-1
    // for none), its name, where its records begin and how many it has.
    int templateDescriptor;
    std::string templateName;
    std::int64_t templateSkip;
    std::int64_t templateRecords;
    // Rows without a record column are the template's records from 0 on,
    // in order; without it such rows are refused against a template.
    bool rowsInRecordOrder = false;
};

}  // namespace real48tool

// The rows of a dump: records read in batches, each batch's rows built on
// one of the jobs, the batches written in record order by the one thread
// that writes, in bounded memory. A regular file's batches are read by
// their jobs, each at its records' offset; another input's by that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "cli/system/io.h"
#include "failures/failure.h"
#include "records/columns.h"

namespace real48tool {

struct DumpRequest {
    const std::vector<Column>& columns;
    CellStyle style;
    RecordFormat format;
    std::int64_t recordSize;
    std::int64_t count;   // records to write at most; -1 for all
    std::int64_t toSkip;  // bytes to read through before the first record
    bool regular;         // a regular file: reads never wait
    unsigned jobs;
    std::string_view name;  // of the input, for a cell's report
    // Called with the records written so far, after each batch.
    std::function<void(std::int64_t)> progress;
    // Reports the failure of a cell that could not be decoded; the dump
    // goes on, its status 1.
    std::function<void(const Failure&)> reportCell;
};

struct DumpOutcome {
    std::int64_t records = 0;
    std::int64_t partial = 0;   // bytes of a record begun when the input ended
    std::int64_t skipLeft = 0;  // bytes of the skip that the input did not have
    bool failed = false;        // a cell could not be decoded
};

// Reads the records and writes the header (CSV) and rows to out; a stop
// signal ends it early with whole rows written. Throws the read error of
// the input once the rows before it are written.
DumpOutcome dumpRecords(const DumpRequest& request, Input& input, Output& out);

}  // namespace real48tool

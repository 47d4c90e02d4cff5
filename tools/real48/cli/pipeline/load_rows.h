// The rows of a load: the text read in batches that end where a row ends
// (a line end inside a quoted cell never ends one), each batch's rows
// parsed where they lie and converted into records on one of the jobs, and
// the rows handed back one by one in their order, each with the failure
// that one thread reading them in order would have met there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pipeline/load_request.h"
#include "records/text_source.h"

namespace real48tool {

class LoadRows {
   public:
    // Reads the header of CSV rows and finds the columns in it.
    LoadRows(const LoadRequest& request, ReadSome read);
    ~LoadRows();
    LoadRows(const LoadRows&) = delete;
    LoadRows& operator=(const LoadRows&) = delete;

    // The next row; false at the end. Throws for a row whose text is
    // malformed or has the wrong cells.
    bool next();
    // The rows from the next one to the end of their batch, taken at once
    // when none of them failed or is blank and, with a template, they name
    // records one after another from first on, first no less than from:
    // how many, their records one after another at records. Each is the
    // row next() would have handed out. 0 when the next row is for next()
    // to hand out.
    std::size_t nextRun(std::int64_t from, const unsigned char*& records, std::int64_t& first);
    // The row's record number: with a template, its record cell's, or its
    // place among the rows when they have no record column; else its place.
    std::int64_t number() const;
    // The row's record: the template's record (or zeros) with the row's cells.
    const unsigned char* record() const;
    // Throws when the row's record cell is no record of the template.
    void checkRecord() const;
    // Throws when one of the row's cells could not be converted.
    void checkCells() const;
    // A failure of the row: its input, its line, the column (none when empty).
    [[noreturn]] void fail(std::string_view column, const std::string& why) const;

    struct Impl;

   private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace real48tool

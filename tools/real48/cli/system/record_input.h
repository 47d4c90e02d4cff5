// The inputs of dump and load: a file named on the command line ("-" for
// standard input) opened for reading, and a file of records after --skip,
// its size checked, with the messages of a short or a partial one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace real48tool {

// An input opened for reading: its descriptor (0 for standard input) and
// its name as messages show it.
struct OpenedInput {
    int descriptor;
    std::string name;
};

// The file, or standard input for "-"; a failure "cannot open NAME: reason".
OpenedInput openInput(std::string_view file);
// The file at path, shown as name in its failure.
int openNamed(const std::string& path, const std::string& name);

// Where a file's records lie: their size, the bytes before the first
// (--skip), and whether the size is the layout's, which the message of a
// partial record then names as its likeliest cause.
struct RecordFraming {
    std::int64_t recordSize;
    std::int64_t skip;
    bool sizeFromLayout;
};

[[noreturn]] void failShorterThanSkip(const std::string& name, std::int64_t size, std::int64_t skip);
[[noreturn]] void failPartialRecord(const std::string& name, std::int64_t part, std::int64_t offset,
                                    const RecordFraming& framing);

// The records in size bytes of a file after --skip; a file shorter than
// the skip, or one that ends inside a record, is refused.
std::int64_t wholeRecords(const std::string& name, std::int64_t size, const RecordFraming& framing);

// Moves an input forward by count bytes; false when it cannot seek, as a
// pipe or a terminal cannot.
bool seekForward(int descriptor, std::int64_t count);

}  // namespace real48tool

// The records of a load's template, all read here through its Input: in
// order through a buffer of its own (the records that a load copies or
// passes between the rows' ones), and by number a window at a time (the
// records that a batch's rows edit, each batch with a window of its own,
// on the jobs at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/system/io.h"

namespace real48tool {

// Where the template's records lie: after skip bytes, records of
// recordSize bytes each.
struct TemplatePlace {
    std::int64_t skip;
    std::size_t recordSize;
    std::int64_t records;
};

// The template read from its position on, in few system calls however small
// the records.
class TemplateInOrder {
   public:
    explicit TemplateInOrder(Input& input) : input_(input), buffer_(std::size_t{1} << 16) {}

    // Exactly size bytes unless the input ends first; returns how many came.
    std::size_t read(unsigned char* data, std::size_t size);
    // Passes over size bytes: those buffered, and the rest by a seek (the
    // template is a regular file).
    void skip(std::size_t size);

   private:
    Input& input_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
};

// Records read by number, about windowBytes of them at a time, with no
// change of the file's position.
class TemplateWindow {
   public:
    static constexpr std::size_t windowBytes = std::size_t{1} << 18;

    // The record of that number, through the window; nullptr, with the
    // reason in error, when it cannot be read or the template is shorter
    // than it was.
    const unsigned char* record(const Input& input, const TemplatePlace& place, std::int64_t number,
                                std::string& error);
    // The next record asked for is read afresh.
    void forget() { count_ = 0; }

   private:
    std::vector<unsigned char> bytes_;
    std::int64_t first_ = 0;
    std::int64_t count_ = 0;
};

}  // namespace real48tool

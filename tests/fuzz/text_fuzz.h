// What the fuzz targets of the text readers share: the input taken apart
// into the seed of its pieces and the text, and the first malformed line
// that a parse met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "records/text_source.h"

namespace fuzzcheck {

// The first two bytes of the input are the seed of the pieces, the rest
// the text.
struct SeededText {
    std::uint32_t seed;
    std::string_view text;
};

inline SeededText seededText(const std::uint8_t* data, std::size_t size) {
    return {data[0] | std::uint32_t{data[1]} << 8, std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2)};
}

// The text after a byte order mark at its start, as a load's batches have it.
inline std::string_view afterMark(std::string_view text) {
    if (text.starts_with(real48tool::byteOrderMark)) text.remove_prefix(real48tool::byteOrderMark.size());
    return text;
}

// Where a parse stopped on malformed text: its line and reason; none when
// it did not.
struct Malformed {
    bool found = false;
    std::size_t line = 0;
    std::string reason;

    bool operator==(const Malformed&) const = default;
};

template <typename Parse>
Malformed untilMalformed(Parse parse) {
    try {
        parse();
    } catch (const real48tool::RecordsTextError& malformed) {
        return {true, malformed.line(), malformed.reason()};
    }
    return {};
}

// The records of a parse, each with its line, up to the end or to the
// malformed text it stopped at.
template <typename Record>
struct Parsed {
    std::vector<Record> records;
    std::vector<std::size_t> lines;
    Malformed malformed;
    std::size_t nextLine = 0;  // after the text, where a parse says it

    bool operator==(const Parsed&) const = default;
};

// What a streaming reader gives, fed the text in the seed's pieces:
// next(reader, record) reads the next record, false at the end.
template <typename Reader, typename Record, typename Next>
Parsed<Record> streamed(std::string_view text, std::uint32_t seed, Next next) {
    Pieces pieces(text, seed);
    Reader reader([&pieces](char* data, std::size_t size) { return pieces(data, size); });
    Parsed<Record> parsed;
    parsed.malformed = untilMalformed([&] {
        Record record;
        while (next(reader, record)) {
            parsed.records.push_back(record);
            parsed.lines.push_back(reader.line());
        }
    });
    return parsed;
}

}  // namespace fuzzcheck

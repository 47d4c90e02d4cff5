// Text handed to a reader in pieces of every size, so that no rule of a
// reader depends on where its input's reads happen to end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "records/text_source.h"

namespace records_test {

// A source that hands out the text at most piece bytes at a time.
inline real48tool::ReadSome pieces(std::string text, std::size_t piece) {
    auto position = std::make_shared<std::size_t>(0);
    return [text = std::move(text), piece, position](char* data, std::size_t size) {
        const std::size_t n = std::min({piece, size, text.size() - *position});
        std::memcpy(data, text.data() + *position, n);
        *position += n;
        return n;
    };
}

inline constexpr std::size_t pieceSizes[] = {1, 2, 3, 7, 65536};

}  // namespace records_test

// What the fuzz targets share: a check that ends the run when a property
// does not hold (libFuzzer keeps the input that broke it), and a source
// that hands text out a few bytes at a time.
#pragma once

// A property of the input: when it does not hold, the run ends there.
#define REQUIRE(condition) ((condition) ? void() : fuzzcheck::broken(__FILE__, __LINE__))

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace fuzzcheck {

// Where a property does not hold: its place in the target, then the end.
[[noreturn]] inline void broken(const char* file, int line) {
    std::fprintf(stderr, "property broken at %s:%d\n", file, line);
    std::abort();
}

// The text in pieces of 1 to 17 bytes, their lengths drawn from the seed,
// as a pipe might deliver it.
class Pieces {
   public:
    Pieces(std::string_view text, std::uint32_t seed) : text_(text), state_(seed) {}

    std::size_t operator()(char* data, std::size_t size) {
        state_ = state_ * 1103515245u + 12345u;
        const std::size_t piece = 1 + (state_ >> 16) % 17;
        const std::size_t n = std::min({piece, size, text_.size()});
        std::memcpy(data, text_.data(), n);
        text_.remove_prefix(n);
        return n;
    }

   private:
    std::string_view text_;
    std::uint32_t state_;
};

}  // namespace fuzzcheck

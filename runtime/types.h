// The value types that programs of this system hold.
#pragma once

#include <cstddef>
#include <cstdint>

// On a function that reports a run-time error at its caller's return
// address: no two of its calls are merged into one, so that each statement
// keeps its own location. clang has an attribute for it; g++ has none, and
// the functions of a program compiled after these headers are kept from
// sharing the tails of two like statements instead, whatever options the
// program was built with (the library's own code, and the code of the tool
// built with it, without it: RUNTIME_LIBRARY_SOURCE).
#if __has_cpp_attribute(clang::nomerge)
#define RUNTIME_REPORTS_CALLER [[clang::nomerge]]
#else
#define RUNTIME_REPORTS_CALLER
#if defined(__GNUC__) && !defined(__clang__) && !defined(RUNTIME_LIBRARY_SOURCE)
#pragma GCC optimize("no-crossjumping", "no-tree-tail-merge")
#endif
#endif

namespace runtime {

// 16-bit signed; program arithmetic on it is unchecked and wraps.
using Integer = std::int16_t;

// One byte: 0 is false, anything else true.
using Boolean = std::uint8_t;

// A length byte and up to Capacity characters.
template <std::size_t Capacity>
struct ShortString {
    static_assert(Capacity <= 255, "a ShortString holds at most 255 characters");
    std::uint8_t length;
    char characters[Capacity == 0 ? 1 : Capacity];
};

// The ShortString constant holding a text literal as it stands.
template <std::size_t Size>
consteval ShortString<Size - 1> shortString(const char (&text)[Size]) {
    ShortString<Size - 1> result{};
    result.length = static_cast<std::uint8_t>(Size - 1);
    for (std::size_t i = 0; i + 1 < Size; ++i) result.characters[i] = text[i];
    return result;
}

// The characters that a ShortString holds: its length byte, but never more
// than its capacity, so that a length stored by hand reads nothing beyond.
template <std::size_t Capacity>
constexpr std::uint8_t heldLength(const ShortString<Capacity>& text) {
    return text.length < Capacity ? text.length : static_cast<std::uint8_t>(Capacity);
}

// Stores as much of source as destination can hold, dropping the rest.
template <std::size_t SourceCapacity, std::size_t Bound>
constexpr void assignString(const ShortString<SourceCapacity>& source, ShortString<Bound>& destination) {
    const std::size_t length = heldLength(source);
    const std::size_t count = length < Bound ? length : Bound;
    for (std::size_t i = 0; i < count; ++i) destination.characters[i] = source.characters[i];
    destination.length = static_cast<std::uint8_t>(count);
}

}  // namespace runtime

// The memory functions that the compiler may call by name (for a copy of a
// record, a cleared array, a comparison of blocks), for programs linked
// without the C library. This file is compiled so that the optimiser does
// not recognise these loops as the very calls they implement. The blocks
// are short (a channel's buffer at most), so words of eight bytes are enough.
#include <cstddef>
#include <cstdint>

namespace {

// Unaligned accesses of 8, 4 and 2 bytes, which both architectures allow.
template <typename Unit>
Unit load(const unsigned char* from) {
    using Unaligned [[gnu::may_alias, gnu::aligned(1)]] = Unit;
    return *reinterpret_cast<const Unaligned*>(from);
}

template <typename Unit>
void store(unsigned char* to, Unit unit) {
    using Unaligned [[gnu::may_alias, gnu::aligned(1)]] = Unit;
    *reinterpret_cast<Unaligned*>(to) = unit;
}

using Word = std::uint64_t;

// Copies a block of up to 16 bytes as two units that may overlap in the
// middle, both read before either is written; most calls here copy so few.
template <typename Unit>
[[gnu::always_inline]] inline void copyAsTwoUnits(unsigned char* to, const unsigned char* from, std::size_t count) {
    const Unit first = load<Unit>(from);
    const Unit last = load<Unit>(from + count - sizeof(Unit));
    store(to, first);
    store(to + count - sizeof(Unit), last);
}

[[gnu::always_inline]] inline bool copyShort(unsigned char* to, const unsigned char* from, std::size_t count) {
    if (count > 2 * sizeof(Word)) return false;
    if (count >= sizeof(Word)) {
        copyAsTwoUnits<Word>(to, from, count);
    } else if (count >= 4) {
        copyAsTwoUnits<std::uint32_t>(to, from, count);
    } else if (count >= 2) {
        copyAsTwoUnits<std::uint16_t>(to, from, count);
    } else if (count == 1) {
        *to = *from;
    }
    return true;
}

}  // namespace

extern "C" {

void* memcpy(void* __restrict destination, const void* __restrict source, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (copyShort(to, from, count)) return destination;
    // Words, the last one ending at the end (it may overlap the one before).
    const Word last = load<Word>(from + count - sizeof(Word));
    for (std::size_t i = 0; i + sizeof(Word) < count; i += sizeof(Word)) store(to + i, load<Word>(from + i));
    store(to + count - sizeof(Word), last);
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (copyShort(to, from, count)) return destination;
    if (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from) >= count) {
        // The target does not start inside the source: copy forwards.
        for (; count >= sizeof(Word); count -= sizeof(Word), to += sizeof(Word), from += sizeof(Word)) {
            store(to, load<Word>(from));
        }
        for (; count > 0; --count) *to++ = *from++;
    } else {
        // It does: copy backwards, so that no byte is overwritten before it is read.
        for (; count >= sizeof(Word); count -= sizeof(Word)) {
            store(to + count - sizeof(Word), load<Word>(from + count - sizeof(Word)));
        }
        for (; count > 0; --count) to[count - 1] = from[count - 1];
    }
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const Word word = static_cast<unsigned char>(value) * Word{0x0101010101010101};
    if (count < sizeof(Word)) {
        for (; count > 0; --count) *to++ = static_cast<unsigned char>(value);
        return destination;
    }
    for (std::size_t i = 0; i + sizeof(Word) < count; i += sizeof(Word)) store(to + i, word);
    store(to + count - sizeof(Word), word);
    return destination;
}

int memcmp(const void* first, const void* second, std::size_t count) {
    const auto* a = static_cast<const unsigned char*>(first);
    const auto* b = static_cast<const unsigned char*>(second);
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

}  // extern "C"

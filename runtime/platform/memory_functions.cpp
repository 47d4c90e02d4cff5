// The memory functions that the compiler may call by name (for a copy of a
// record, a cleared array, a comparison of blocks), for programs linked
// without the C library. This file is compiled so that the optimiser does
// not recognise these loops as the very calls they implement. The blocks
// are short (a channel's buffer at most), so words of eight bytes and then
// single bytes are enough; both architectures allow unaligned words.
#include <cstddef>
#include <cstdint>

namespace {

using Word = std::uint64_t;
using UnalignedWord [[gnu::may_alias, gnu::aligned(1)]] = Word;

Word load(const unsigned char* from) { return *reinterpret_cast<const UnalignedWord*>(from); }

void store(unsigned char* to, Word word) { *reinterpret_cast<UnalignedWord*>(to) = word; }

}  // namespace

extern "C" {

void* memcpy(void* __restrict destination, const void* __restrict source, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (; count >= sizeof(Word); count -= sizeof(Word), to += sizeof(Word), from += sizeof(Word)) {
        store(to, load(from));
    }
    for (; count > 0; --count) *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from) >= count) {
        // The target does not start inside the source: copy forwards.
        for (; count >= sizeof(Word); count -= sizeof(Word), to += sizeof(Word), from += sizeof(Word)) {
            store(to, load(from));
        }
        for (; count > 0; --count) *to++ = *from++;
    } else {
        // It does: copy backwards, so that no byte is overwritten before it is read.
        for (; count >= sizeof(Word); count -= sizeof(Word)) {
            store(to + count - sizeof(Word), load(from + count - sizeof(Word)));
        }
        for (; count > 0; --count) to[count - 1] = from[count - 1];
    }
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const Word word = static_cast<unsigned char>(value) * Word{0x0101010101010101};
    for (; count >= sizeof(Word); count -= sizeof(Word), to += sizeof(Word)) store(to, word);
    for (; count > 0; --count) *to++ = static_cast<unsigned char>(value);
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

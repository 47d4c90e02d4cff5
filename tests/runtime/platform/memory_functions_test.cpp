// The freestanding mode's memory functions, under other names so that the
// test process keeps the C library's own, against byte-by-byte references
// for every length up to past two words, at every alignment and overlap.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>

// The macros rename the definitions in the included source and any calls it makes to these
// functions. The standard headers above are read first, so their own declarations keep the library
// names.
#define memcpy testMemcpy
#define memmove testMemmove
#define memset testMemset
#define memcmp testMemcmp
#include "runtime/platform/memory_functions.cpp"
#undef memcpy
#undef memmove
#undef memset
#undef memcmp

namespace {

constexpr std::size_t longest = 40;
// The largest start of 40 plus the largest count of 40 ends at byte 80, so 16 bytes stay untouched
// behind the furthest write. A store that runs past the end shows up there when whole arrays are
// compared.
constexpr std::size_t room = 2 * longest + 16;
using Bytes = std::array<unsigned char, room>;

// Fills in 1 to 96: no byte is zero and no two are equal, so a byte left unwritten in a zeroed
// target, or taken from the wrong place, changes the result.
Bytes numbered() {
    Bytes bytes;
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(1));
    return bytes;
}

TEST(MemoryFunctionsTest, CopyMovesExactlyTheBytesAsked) {
    for (std::size_t count = 0; count <= longest; ++count) {
        for (std::size_t from = 0; from < 8; ++from) {
            for (std::size_t to = 0; to < 8; ++to) {
                const Bytes source = numbered();
                Bytes target{}, expected{};
                for (std::size_t i = 0; i < count; ++i) expected[to + i] = source[from + i];
                EXPECT_EQ(testMemcpy(target.data() + to, source.data() + from, count), target.data() + to);
                EXPECT_EQ(target, expected) << count << " bytes from " << from << " to " << to;
            }
        }
    }
}

TEST(MemoryFunctionsTest, MoveIsRightForEveryOverlap) {
    for (std::size_t count = 0; count <= longest; ++count) {
        for (std::size_t from = 0; from <= longest; ++from) {
            for (std::size_t to = 0; to <= longest; ++to) {
                Bytes bytes = numbered();
                Bytes expected = bytes;
                const Bytes original = bytes;
                // The reference reads from an untouched copy. A forward loop within one array,
                // moving 3 bytes from 0 to 1, would turn 1 2 3 4 into 1 1 1 1 instead of 1 1 2 3.
                for (std::size_t i = 0; i < count; ++i) expected[to + i] = original[from + i];
                EXPECT_EQ(testMemmove(bytes.data() + to, bytes.data() + from, count), bytes.data() + to);
                EXPECT_EQ(bytes, expected) << count << " bytes from " << from << " to " << to;
            }
        }
    }
}

TEST(MemoryFunctionsTest, SetFillsExactlyTheBytesAsked) {
    for (std::size_t count = 0; count <= longest; ++count) {
        for (std::size_t at = 0; at < 8; ++at) {
            // 0x1A5 must fill as 0xA5: the bits above the low byte may not spill into a
            // neighbouring byte.
            for (const int value : {0, int{' '}, 0xFF, 0x1A5}) {
                Bytes bytes = numbered();
                Bytes expected = bytes;
                for (std::size_t i = 0; i < count; ++i) expected[at + i] = static_cast<unsigned char>(value);
                EXPECT_EQ(testMemset(bytes.data() + at, value, count), bytes.data() + at);
                EXPECT_EQ(bytes, expected) << count << " bytes at " << at << " of " << value;
            }
        }
    }
}

TEST(MemoryFunctionsTest, CompareGivesTheSignOfTheFirstDifferenceAsUnsignedBytes) {
    const Bytes a = numbered();
    for (std::size_t count = 0; count <= longest; ++count) {
        EXPECT_EQ(testMemcmp(a.data(), a.data(), count), 0);
        for (std::size_t at = 0; at < count; ++at) {
            Bytes b = a;
            b[at] = 0xF0;  // above every numbered byte, and negative as a signed char
            EXPECT_LT(testMemcmp(a.data(), b.data(), count), 0) << count << " " << at;
            EXPECT_GT(testMemcmp(b.data(), a.data(), count), 0) << count << " " << at;
            // A difference after the compared bytes does not count.
            Bytes c = a;
            // With at = 3, bytes 0 to 3 are compared and byte 4 is zeroed, a value no numbered
            // byte has.
            if (at + 1 < count) c[at + 1] = 0;
            EXPECT_EQ(testMemcmp(a.data(), c.data(), at + 1), 0);
        }
    }
}

}  // namespace

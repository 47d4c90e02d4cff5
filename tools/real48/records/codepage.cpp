#include "records/codepage.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "bits/bits.h"
#include "records/codepage_tables.h"

namespace real48tool {

namespace {

// A single-byte page: the code point of each byte, its UTF-8, and the upper
// half's code points sorted with their bytes for the way back.
struct Page {
    // Read only while makePage fills the other tables; conversions use those.
    std::uint32_t codePoint[256];
    Utf8Encoding utf8[256];
    // Ascending, and paired by index with sortedByte: an entry moved in one must move in the
    // other.
    std::uint32_t sortedCodePoint[128];
    unsigned char sortedByte[128];
    // Only bytes 80-FF are entered, so a code point below 80 finds 0 here as well; encodeInto
    // copies those before it looks anything up.
    unsigned char byteBelow800[0x800];  // the byte of a code point below U+0800, 0 for none
    // The same from U+2000 to U+25FF, where the pages' other characters
    // lie (punctuation, symbols, box drawing and blocks).
    unsigned char byteFrom2000[0x600];
};

constexpr std::uint32_t symbolsBegin = 0x2000;
// One past the last code point covered. The distance from symbolsBegin is the length of
// byteFrom2000, so the three change together.
constexpr std::uint32_t symbolsEnd = 0x2600;

// The byte whose control picture the code point is, or -1.
constexpr int pictureByte(std::uint32_t codePoint) {
    for (const ControlPicture& picture : controlPictures) {
        if (picture.codePoint == codePoint) return picture.byte;
    }
    return -1;
}

constexpr Page makePage(const std::uint16_t* upper) {
    Page page{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        page.codePoint[b] = b < 0x80 ? b : upper[b - 0x80];
        for (const ControlPicture& picture : controlPictures) {
            if (picture.byte == b) page.codePoint[b] = picture.codePoint;
        }
        page.utf8[b] = utf8Of(page.codePoint[b]);
    }
    for (int i = 0; i < 128; ++i) {
        page.sortedCodePoint[i] = page.codePoint[0x80 + i];
        page.sortedByte[i] = static_cast<unsigned char>(0x80 + i);
        const std::uint32_t codePoint = page.codePoint[0x80 + i];
        if (codePoint < 0x800) page.byteBelow800[codePoint] = static_cast<unsigned char>(0x80 + i);
        if (codePoint >= symbolsBegin && codePoint < symbolsEnd) {
            page.byteFrom2000[codePoint - symbolsBegin] = static_cast<unsigned char>(0x80 + i);
        }
    }
    for (int i = 1; i < 128; ++i) {  // insertion sort: constexpr, run once by the compiler
        for (int j = i; j > 0 && page.sortedCodePoint[j - 1] > page.sortedCodePoint[j]; --j) {
            std::swap(page.sortedCodePoint[j - 1], page.sortedCodePoint[j]);
            std::swap(page.sortedByte[j - 1], page.sortedByte[j]);
        }
    }
    return page;
}

constexpr Page cp437 = makePage(codepage_tables::cp437Upper);
constexpr Page cp850 = makePage(codepage_tables::cp850Upper);
// Latin-1: every byte its own code point.
struct Latin1Upper {
    std::uint16_t codePoint[128];
};
constexpr Latin1Upper makeLatin1Upper() {
    Latin1Upper upper{};
    for (int i = 0; i < 128; ++i) upper.codePoint[i] = static_cast<std::uint16_t>(0x80 + i);
    return upper;
}
constexpr Latin1Upper latin1Upper = makeLatin1Upper();
constexpr Page latin1 = makePage(latin1Upper.codePoint);

// Each control picture stands for its one byte: no page has a byte of its
// own for it.
constexpr bool picturesAreFree(const Page& page) {
    for (int b = 0x80; b < 256; ++b) {
        if (pictureByte(page.codePoint[b]) >= 0) return false;
    }
    return true;
}
static_assert(picturesAreFree(cp437) && picturesAreFree(cp850) && picturesAreFree(latin1));

// The default also answers for utf8, which has no page: encodeInto asks before it looks at the
// encoding, and then leaves the page unread.
const Page& pageOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::cp850: return cp850;
        case Encoding::latin1: return latin1;
        default: return cp437;
    }
}

// The top bit of each byte of a word: a word of eight bytes below 80 has
// none of them.
constexpr std::uint64_t topBits = 0x8080808080808080;

std::uint64_t wordAt(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Bytes below 80 from p on: the run that every page passes through as it
// is. Eight bytes at a time while a word holds no other; the byte loop
// finds the end within the last word and takes the tail.
std::size_t asciiRun(const unsigned char* p, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t top = wordAt(p + i) & topBits;
        if (top != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(std::countr_zero(top)) / 8;
            }
            break;
        }
    }
    while (i < count && p[i] < 0x80) ++i;
    return i;
}

}  // namespace

// The comparison is exact, so "utf-8" is found and "utf8" is not. An encoding missing from this
// list could not be chosen by name.
std::optional<Encoding> encodingByName(std::string_view name) {
    for (const Encoding e : {Encoding::cp437, Encoding::cp850, Encoding::latin1, Encoding::utf8}) {
        if (name == encodingName(e)) return e;
    }
    return std::nullopt;
}

std::string_view encodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::cp850: return "cp850";
        case Encoding::latin1: return "latin1";
        case Encoding::utf8: return "utf-8";
        default: return "cp437";
    }
}

std::size_t utf8Prefix(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t count = bytes.size();
    std::size_t i = 0;
    while (i < count) {
        i += asciiRun(p + i, count - i);
        if (i == count) break;
        std::uint32_t codePoint;
        const std::size_t length = decodeUtf8(p + i, count - i, codePoint);
        if (length == 0) break;
        i += length;
    }
    return i;
}

bool appendDecoded(Encoding encoding, std::string_view bytes, std::string& utf8Out) {
    if (encoding == Encoding::utf8) {
        if (utf8Prefix(bytes) != bytes.size()) return false;
        utf8Out.append(bytes);
        return true;
    }
    const Page& page = pageOf(encoding);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t count = bytes.size();
    std::size_t i = 0;
    while (i < count) {
        // A run of bytes that are their own one-byte character (ASCII
        // but for the control pictures'), then the others.
        std::size_t run = 0;
        while (i + run < count && page.utf8[p[i + run]].length == 1) ++run;
        utf8Out.append(bytes.data() + i, run);
        i += run;
        for (; i < count && page.utf8[p[i]].length > 1; ++i) {
            const Utf8Encoding& c = page.utf8[p[i]];
            utf8Out.append(c.bytes, c.length);
        }
    }
    return true;
}

// The view points into a constant table, so it stays valid for the whole program.
std::string_view characterText(Encoding encoding, unsigned char byte) {
    const Utf8Encoding& c = pageOf(encoding).utf8[byte];
    return {c.bytes, c.length};
}

bool encodeInto(Encoding encoding, std::string_view utf8, char* out, std::size_t& written) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t count = utf8.size();
    std::size_t i = 0;
    char* o = out;
    const Page& page = pageOf(encoding);
    bool good = true;
    while (i < count) {
        // The bytes below 80, which every page passes through as they are
        // (NUL and CR too: their control pictures are other characters),
        // a word at a time while a word holds no other. o is never ahead
        // of i, so a word written at o stays within utf8.size().
        for (; i + 8 <= count; i += 8, o += 8) {
            const std::uint64_t word = wordAt(p + i);
            if ((word & topBits) != 0) break;
            std::memcpy(o, &word, sizeof word);
        }
        for (; i < count && p[i] < 0x80; ++i) *o++ = static_cast<char>(p[i]);
        if (i == count) break;
        std::uint32_t codePoint;
        const std::size_t length = decodeUtf8(p + i, count - i, codePoint);
        if (length == 0) {
            good = false;
            break;
        }
        if (encoding == Encoding::utf8) {
            std::memcpy(o, utf8.data() + i, length);
            o += length;
        } else {
            // A byte of the upper half (0 for none), or a control picture's.
            unsigned char byte = 0;
            if (codePoint < 0x800) {
                byte = page.byteBelow800[codePoint];
            } else if (codePoint >= symbolsBegin && codePoint < symbolsEnd) {
                byte = page.byteFrom2000[codePoint - symbolsBegin];
            } else {
                const std::uint32_t* end = page.sortedCodePoint + 128;
                const std::uint32_t* found = std::lower_bound(page.sortedCodePoint, end, codePoint);
                if (found != end && *found == codePoint) byte = page.sortedByte[found - page.sortedCodePoint];
            }
            const int pictured = byte == 0 ? pictureByte(codePoint) : -1;
            if (byte == 0 && pictured < 0) {
                good = false;
                break;
            }
            *o++ = static_cast<char>(byte != 0 ? byte : pictured);
        }
        i += length;
    }
    written = static_cast<std::size_t>(o - out);
    return good;
}

bool encode(Encoding encoding, std::string_view utf8, std::string& bytesOut) {
    const std::size_t start = bytesOut.size();
    // Grows to the most that could be needed, then is cut back to what was written, whether or not
    // the text was good. The text must not be a view of bytesOut itself, as growing may move its
    // storage.
    bytesOut.resize(start + utf8.size());
    std::size_t length = 0;
    const bool good = encodeInto(encoding, utf8, bytesOut.data() + start, length);
    bytesOut.resize(start + length);
    return good;
}

}  // namespace real48tool

// Arbitrary bytes through the code pages: each single-byte page decodes
// every byte string and encodes it back to the same bytes; UTF-8 does so
// for exactly the bytes that utf8Prefix takes whole; text that a page
// encodes decodes back to the same text, but that a single-byte page's NUL
// and CR come back as their control pictures; encodeInto writes what
// encode appends; and utf8Prefix and encode give what a plain loop over
// one character at a time gives, for every slice that starts and ends
// around the first word boundaries.
#include <cstdint>
#include <string>
#include <string_view>

#include "bits/bits.h"
#include "fuzz_check.h"
#include "records/codepage.h"

using namespace real48tool;

namespace {

constexpr Encoding encodings[] = {Encoding::cp437, Encoding::cp850, Encoding::latin1, Encoding::utf8};

// The text with each NUL and CR as its control picture.
std::string pictured(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\0') {
            out += "\u2400";
        } else if (c == '\r') {
            out += "\u240D";
        } else {
            out += c;
        }
    }
    return out;
}

// utf8Prefix one character at a time.
std::size_t plainUtf8Prefix(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    std::uint32_t codePoint;
    while (i < bytes.size()) {
        const std::size_t length = decodeUtf8(p + i, bytes.size() - i, codePoint);
        if (length == 0) break;
        i += length;
    }
    return i;
}

// encode one character at a time: a character below U+0080 is its own
// byte in every page; any other the byte whose character it is.
bool plainEncode(Encoding encoding, std::string_view utf8, std::string& bytesOut) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t i = 0;
    std::uint32_t codePoint;
    while (i < utf8.size()) {
        const std::size_t length = decodeUtf8(p + i, utf8.size() - i, codePoint);
        if (length == 0) return false;
        const std::string_view character = utf8.substr(i, length);
        if (encoding == Encoding::utf8 || codePoint < 0x80) {
            bytesOut += character;
        } else {
            int found = -1;
            for (int b = 0; b < 256 && found < 0; ++b) {
                if (characterText(encoding, static_cast<unsigned char>(b)) == character) found = b;
            }
            if (found < 0) return false;
            bytesOut += static_cast<char>(found);
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t valid = utf8Prefix(bytes);
    REQUIRE(valid <= bytes.size());
    REQUIRE(valid == plainUtf8Prefix(bytes));
    for (std::size_t start = 0; start <= 9 && start <= bytes.size(); ++start) {
        for (std::size_t length = 0; length <= 25 && start + length <= bytes.size(); ++length) {
            const std::string_view slice = bytes.substr(start, length);
            REQUIRE(utf8Prefix(slice) == plainUtf8Prefix(slice));
            for (const Encoding encoding : encodings) {
                std::string fast = "kept";
                std::string plain = "kept";
                REQUIRE(encode(encoding, slice, fast) == plainEncode(encoding, slice, plain));
                REQUIRE(fast == plain);
            }
        }
    }
    for (const Encoding encoding : encodings) {
        // The bytes as a field's, decoded and encoded again.
        std::string text;
        const bool decoded = appendDecoded(encoding, bytes, text);
        REQUIRE(decoded == (encoding != Encoding::utf8 || valid == bytes.size()));
        if (decoded) {
            REQUIRE(utf8Prefix(text) == text.size());
            std::string back;
            REQUIRE(encode(encoding, text, back) && back == bytes);
        } else {
            REQUIRE(text.empty());
            std::string prefix;
            REQUIRE(appendDecoded(encoding, bytes.substr(0, valid), prefix));
        }
        if (encoding != Encoding::utf8) {
            for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) {
                std::string one;
                REQUIRE(appendDecoded(encoding, bytes.substr(i, 1), one));
                REQUIRE(one == characterText(encoding, static_cast<unsigned char>(bytes[i])));
            }
        }

        // The bytes as UTF-8 text, encoded into the page and decoded again.
        std::string encoded;
        const bool encodes = encode(encoding, bytes, encoded);
        std::string into(bytes.size(), '\0');
        std::size_t length = 0;
        REQUIRE(encodeInto(encoding, bytes, into.data(), length) == encodes);
        REQUIRE(std::string_view(into).substr(0, length) == encoded);
        if (encodes) {
            std::string again;
            REQUIRE(appendDecoded(encoding, encoded, again) &&
                    again == (encoding == Encoding::utf8 ? std::string(bytes) : pictured(bytes)));
        } else {
            REQUIRE(encoded.size() < bytes.size() || valid < bytes.size());
        }
    }
    return 0;
}

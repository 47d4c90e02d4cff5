/*
 * Shows text between single quotes with backslashes and bytes outside printable ASCII escaped,
 * through one loop whose byte limit the two public functions choose.
 */
#include "failures/text.h"

#include "bits/bits.h"

namespace real48tool {

namespace {

std::string quotedUpTo(std::string_view text, std::size_t limit) {
    std::string shown = "'";
    const std::size_t count = text.size() > limit ? limit : text.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            shown += "\\x";
            appendHexByte(c, upperHexDigits, shown);
        } else {
            shown += static_cast<char>(c);
        }
    }
    // The quote closes before the dots, so a text that itself ends in dots stays distinct from one
    // cut short.
    shown += count < text.size() ? "'..." : "'";
    return shown;
}

}  // namespace

std::string quoted(std::string_view text) { return quotedUpTo(text, echoLimit); }

std::string quotedWhole(std::string_view text) { return quotedUpTo(text, text.size()); }

}  // namespace real48tool

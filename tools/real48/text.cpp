/*
 * Turns bytes into single-quoted printable ASCII, with backslashes doubled and other bytes in hex,
 * so a line feed becomes \x0A.
 */
#include "text.h"

namespace real48tool {

std::string quoted(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string shown = "'";
    // The limit counts input bytes, before escapes lengthen them.
    const std::size_t count = text.size() > echoLimit ? echoLimit : text.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0xF];
        } else {
            shown += static_cast<char>(c);
        }
    }
    shown += count < text.size() ? "'..." : "'";
    return shown;
}

}  // namespace real48tool

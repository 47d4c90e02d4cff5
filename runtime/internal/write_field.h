// The field rule that every writer follows: blanks on the left up to the
// width, then the whole text, which is never cut.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/internal/channel_room.h"
#include "runtime/text_channel.h"

namespace runtime {

// A text as it already stands in memory.
struct StoredText {
    const char* characters;
    std::uint16_t length;

    static constexpr std::uint16_t workSize = 1;
    void layOut(char* target) const { std::memcpy(target, characters, length); }
    const char* text(char*) const { return characters; }
};

// Text: its length, layOut(target) that writes its characters at target, and
// text(work) that gives them in one piece, laid out in work (of workSize
// characters) when they are not stored anywhere. The field goes straight
// into the buffer when it leaves room there; otherwise through putBlanks and
// putCharacters, each only with a count of 1 or more, so that an empty text
// in a field no wider puts nothing at all.
template <class Text>
void writeField(TextChannel& channel, const Text& text, std::int16_t width) {
    const std::uint16_t blanks =
        width > static_cast<std::int32_t>(text.length) ? static_cast<std::uint16_t>(width - text.length) : 0;
    if (blanks == 0 && text.length == 0) return;
    const auto inPlace = [&](char* target) {
        std::memset(target, ' ', blanks);
        text.layOut(target + blanks);
    };
    if (putInPlace(channel, static_cast<std::uint16_t>(blanks + text.length), inPlace)) return;
    if (blanks > 0) putBlanks(channel, blanks);
    if (text.length > 0) {
        char work[Text::workSize];
        putCharacters(channel, text.text(work), text.length);
    }
}

// The field rule for a stored text.
void writeField(TextChannel& channel, const char* text, std::uint16_t length, std::int16_t width);

}  // namespace runtime

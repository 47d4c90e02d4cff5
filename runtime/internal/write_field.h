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

    void layOut(char* target) const { std::memcpy(target, characters, length); }
};

// The characters of a text that are not in the buffer, with putCharacters.
inline void putText(TextChannel& channel, const StoredText& text) {
    putCharacters(channel, text.characters, text.length);
}

// Text: its length, layOut(target) that writes its characters at target,
// and putText(channel, text) that puts them. The field goes straight into
// the buffer when it leaves room there (BufferRoom); otherwise through
// putBlanks and putText, each only with a count of 1 or more, so that an
// empty text in a field no wider puts nothing at all.
template <class Text>
inline void writeField(TextChannel& channel, const Text& text, std::int16_t width) {
    const std::uint16_t length = text.length;
    const std::uint16_t blanks =
        width > static_cast<std::int32_t>(length) ? static_cast<std::uint16_t>(width - length) : 0;
    if (blanks == 0 && length == 0) return;
    {
        BufferRoom room(channel, static_cast<std::uint16_t>(blanks + length));
        if (room.at != nullptr) {
            // The room is shorter than the buffer, and so is each part of
            // the field: told so, the compiler copies them in line.
            if (blanks >= channelBufferSize || length >= channelBufferSize) __builtin_unreachable();
            if (blanks > 0) std::memset(room.at, ' ', blanks);
            text.layOut(room.at + blanks);
            room.commit();
            return;
        }
    }
    if (blanks > 0) putBlanks(channel, blanks);
    if (length > 0) putText(channel, text);
}

// The field rule for a stored text.
void writeField(TextChannel& channel, const char* text, std::uint16_t length, std::int16_t width);

}  // namespace runtime

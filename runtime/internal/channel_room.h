// Direct use of an output channel's buffer by a writer that lays its field
// out in place: the same characters reach the buffer as through putBlanks
// and putCharacters, and since the field never fills the buffer, no
// transfer is due in the middle of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/frame.h"
#include "runtime/internal/text_channel.h"

namespace runtime {

// Where count characters go, when the channel takes output and they leave
// room in its own buffer; null otherwise, and the writer puts them as usual
// (which also refuses a record whose buffer fields are unsound).
inline char* bufferRoom(TextChannel& channel, std::uint16_t count) {
    if (ioResult != 0 || channel.mode != ChannelMode::output || !bufferIsSound(channel)) return nullptr;
    if (count >= channelBufferSize - channel.bufferPosition) return nullptr;
    return channel.buffer + channel.bufferPosition;
}

// The count characters laid out at bufferRoom join the buffer at once: a
// break sees them all or none.
inline void advanceBuffer(TextChannel& channel, std::uint16_t count) {
    std::atomic_signal_fence(std::memory_order_release);
    channel.bufferPosition = static_cast<std::uint16_t>(channel.bufferPosition + count);
}

}  // namespace runtime

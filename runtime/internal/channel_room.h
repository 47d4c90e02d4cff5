// Room for a field straight in an output channel's buffer: the channel
// operation by which a writer lays its text out in place. The same
// characters reach the buffer as through putBlanks and putCharacters, since
// room is given only to a field that leaves the buffer short of full, so
// that no transfer falls in the middle of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/frame.h"
#include "runtime/internal/frame.h"
#include "runtime/internal/text_channel.h"

namespace runtime {

// Reserves count characters of the buffer and commits them, holding the
// break from the check of the channel to the commit: layOut(target) writes
// the count characters at target, and a break sees them all or none. Gives
// false, having touched nothing, when the channel does not take output
// (ioResult set, not open for output, buffer fields that no longer describe
// its own buffer) or when the field would fill the buffer; the caller then
// puts it as usual, and the puts report whatever refused it.
template <class LayOut>
bool putInPlace(TextChannel& channel, std::uint16_t count, const LayOut& layOut) {
    BreakHold hold;
    if (ioResult != 0 || channel.mode != ChannelMode::output || !bufferIsSound(channel)) return false;
    if (count >= channelBufferSize - channel.bufferPosition) return false;
    layOut(channel.buffer + channel.bufferPosition);
    std::atomic_signal_fence(std::memory_order_release);
    channel.bufferPosition = static_cast<std::uint16_t>(channel.bufferPosition + count);
    return true;
}

}  // namespace runtime

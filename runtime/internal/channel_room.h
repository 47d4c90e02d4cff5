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

// Reserves count characters of the buffer, checking the channel once, and
// holds the break until the room is given up: the characters laid out at
// `at` join the buffer at commit, and a break sees them all or none. `at` is
// null, and nothing is touched, when the channel does not take output
// (ioResult set, not open for output, buffer fields that no longer describe
// its own buffer) or when the field would fill the buffer; the writer then
// puts it as usual, and the puts report whatever refused it (a put made
// while the room is still held is held with it).
class BufferRoom {
   public:
    BufferRoom(TextChannel& channel, std::uint16_t count) : channel_(channel), count_(count) {
        if (ioResult != 0 || channel.mode != ChannelMode::output || !bufferIsSound(channel)) return;
        if (count >= channelBufferSize - channel.bufferPosition) return;
        at = channel.buffer + channel.bufferPosition;
    }
    BufferRoom(const BufferRoom&) = delete;
    BufferRoom& operator=(const BufferRoom&) = delete;

    void commit() {
        std::atomic_signal_fence(std::memory_order_release);
        channel_.bufferPosition = static_cast<std::uint16_t>(channel_.bufferPosition + count_);
    }

    char* at = nullptr;

   private:
    BreakHold hold_;
    TextChannel& channel_;
    std::uint16_t count_;
};

}  // namespace runtime

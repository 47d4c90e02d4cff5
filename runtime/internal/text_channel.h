// The channel operations that opening installs in a record; programs reach
// them only through the record. Not installed.
#pragma once

#include <cstdint>

#include "runtime/text_channel.h"

namespace runtime {

inline bool isOpen(const TextChannel& channel) {
    return channel.mode == ChannelMode::input || channel.mode == ChannelMode::output;
}

// The buffer fields are open to the program; a record whose fields no longer
// describe its own buffer is used no further than that buffer reaches.
inline bool bufferIsSound(const TextChannel& channel) {
    return channel.bufferAddress == channel.buffer && channel.bufferSize == channelBufferSize &&
           channel.bufferPosition < channelBufferSize;
}

std::uint16_t openChannelHandle(TextChannel& channel);
std::uint16_t readIntoBuffer(TextChannel& channel);
std::uint16_t writeBufferToDevice(TextChannel& channel);
std::uint16_t writeBufferToFile(TextChannel& channel);
std::uint16_t closeChannelHandle(TextChannel& channel);

}  // namespace runtime

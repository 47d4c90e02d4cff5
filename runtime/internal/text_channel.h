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

// A channel operation, when the record has one; a code other than 0 that it
// answers is stored in ioResult.
void invoke(ChannelOperation operation, TextChannel& channel);

// A put past its checks of ioResult and the mode: the characters (blanks
// when characters is null) into the buffer, the buffer's fields checked on
// every round, each full buffer transferred; false, with ioResult set, when
// the fields no longer describe the buffer. A writer that has put the
// first part of its text itself hands the rest to it.
bool putRest(TextChannel& channel, const char* characters, std::uint16_t count);

std::uint16_t openChannelHandle(TextChannel& channel);
std::uint16_t readIntoBuffer(TextChannel& channel);
std::uint16_t writeBufferToDevice(TextChannel& channel);
std::uint16_t writeBufferToFile(TextChannel& channel);
std::uint16_t closeChannelHandle(TextChannel& channel);

}  // namespace runtime

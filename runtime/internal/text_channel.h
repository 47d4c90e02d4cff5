// The channel operations that opening installs in a record; programs reach
// them only through the record. Not installed.
#pragma once

#include <cstdint>

#include "runtime/text_channel.h"

namespace runtime {

std::uint16_t openChannelHandle(TextChannel& channel);
std::uint16_t readIntoBuffer(TextChannel& channel);
std::uint16_t writeBufferToDevice(TextChannel& channel);
std::uint16_t writeBufferToFile(TextChannel& channel);
std::uint16_t closeChannelHandle(TextChannel& channel);

}  // namespace runtime

// Text channels: a handle, a state marker, a 128-character buffer of its own
// and the operations chosen when the channel is opened. Nothing here raises
// an error: every failure is stored in ioResult for checkIo to raise.
#pragma once

#include <cstdint>

#include "types.h"

namespace runtime {

enum class ChannelMode : std::uint16_t {
    closed = 0xD7B0,
    input = 0xD7B1,
    output = 0xD7B2,
};

struct TextChannel;
// Returns 0 or an I/O error code.
using ChannelOperation = std::uint16_t (*)(TextChannel&);

inline constexpr std::uint16_t channelBufferSize = 128;
inline constexpr std::uint16_t nameCapacity = 80;

struct TextChannel {
    std::uint16_t handle;
    ChannelMode mode;
    std::uint16_t bufferSize;
    std::uint16_t reserved;
    std::uint16_t bufferPosition;
    std::uint16_t bufferEnd;
    char* bufferAddress;
    ChannelOperation openOperation;
    ChannelOperation transferOperation;
    ChannelOperation flushOperation;
    ChannelOperation closeOperation;
    std::uint8_t userArea[16];
    char name[nameCapacity];
    char buffer[channelBufferSize];
    // The name given cannot be opened as it stands: it was longer than name
    // holds, or had a NUL inside it, so that name keeps only a part of it.
    bool nameRefused;
};

// I/O codes of the channels themselves.
inline constexpr std::uint16_t shortWriteError = 101;
inline constexpr std::uint16_t notAChannelError = 102;
inline constexpr std::uint16_t notOpenError = 103;
inline constexpr std::uint16_t notOpenForOutputError = 105;

extern TextChannel StandardInput;
extern TextChannel StandardOutput;

// A channel that is open is closed first, as closeChannel closes it. A null
// name is the empty name.
void assignChannel(TextChannel& channel, const char* name, std::uint8_t length);
template <std::size_t Capacity>
void assignChannel(TextChannel& channel, const ShortString<Capacity>& name) {
    assignChannel(channel, name.characters, heldLength(name));
}
void openForReading(TextChannel& channel);
void openForWriting(TextChannel& channel);
bool putCharacters(TextChannel& channel, const char* characters, std::uint16_t count);
void putBlanks(TextChannel& channel, std::uint16_t count);
void writeLine(TextChannel& channel);
void closeChannel(TextChannel& channel);

}  // namespace runtime

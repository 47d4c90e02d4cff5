#include "runtime/text_channel.h"

#include <cstring>

#include "runtime/internal/channel_room.h"
#include "runtime/internal/frame.h"
#include "runtime/internal/text_channel.h"
#include "runtime/internal/write_field.h"
#include "runtime/platform.h"

namespace runtime {

TextChannel StandardInput;
TextChannel StandardOutput;

namespace {

constexpr char lineEnd[2] = {'\r', '\n'};
constexpr std::uint16_t highestStandardHandle = 4;
constexpr std::uint16_t maximumNameLength = nameCapacity - 1;

void openFor(TextChannel& channel, ChannelMode wanted) {
    BreakHold hold;
    if (isOpen(channel)) {
        closeChannel(channel);
    } else if (channel.mode != ChannelMode::closed) {
        ioResult = notAChannelError;
        return;
    }
    channel.mode = wanted;
    channel.bufferPosition = 0;
    channel.bufferEnd = 0;
    const std::uint16_t code = channel.openOperation(channel);
    if (code != 0) {
        ioResult = code;
        channel.mode = ChannelMode::closed;
    }
}

std::uint16_t writeBuffer(TextChannel& channel, bool shortIsError) {
    // Whoever invokes it, the transfer reads no more than the record's own
    // buffer holds; a full one is what the puts hand over.
    if (channel.bufferAddress != channel.buffer || channel.bufferSize != channelBufferSize ||
        channel.bufferPosition > channelBufferSize) {
        return notOpenForOutputError;
    }
    const std::uint16_t count = channel.bufferPosition;
    channel.bufferPosition = 0;
    const platform::TransferResult result = platform::writeHandle(channel.handle, channel.buffer, count);
    if (result.error != 0) return result.error;
    if (shortIsError && result.count < count) return shortWriteError;
    return 0;
}

// An open channel as opening left it: the operations it installs, and its
// own buffer.
bool isChannelOfThisRunTime(const TextChannel& channel) {
    if (channel.bufferAddress != channel.buffer || channel.openOperation != openChannelHandle) return false;
    if (channel.closeOperation != closeChannelHandle) return false;
    if (channel.mode == ChannelMode::input) {
        return channel.transferOperation == readIntoBuffer && channel.flushOperation == nullptr;
    }
    if (channel.mode != ChannelMode::output) return false;
    if (channel.transferOperation == writeBufferToDevice) return channel.flushOperation == writeBufferToDevice;
    return channel.transferOperation == writeBufferToFile && channel.flushOperation == nullptr;
}

// The characters of one put, or blanks when characters is null.
bool put(TextChannel& channel, const char* characters, std::uint16_t count) {
    if (ioResult != 0) return false;
    if (channel.mode != ChannelMode::output) {
        ioResult = notOpenForOutputError;
        return false;
    }
    return putRest(channel, characters, count);
}

}  // namespace

void invoke(ChannelOperation operation, TextChannel& channel) {
    if (operation == nullptr) return;
    const std::uint16_t code = operation(channel);
    if (code != 0) ioResult = code;
}

bool putRest(TextChannel& channel, const char* characters, std::uint16_t count) {
    while (count > 0) {
        // Checked on every round: a transfer operation may change the fields.
        if (!bufferIsSound(channel)) {
            ioResult = notOpenForOutputError;
            return false;
        }
        const std::uint16_t room = channelBufferSize - channel.bufferPosition;
        const std::uint16_t n = count < room ? count : room;
        char* target = channel.buffer + channel.bufferPosition;
        if (characters != nullptr) {
            std::memcpy(target, characters, n);
            characters += n;
        } else {
            std::memset(target, ' ', n);
        }
        channel.bufferPosition += n;
        count -= n;
        if (channel.bufferPosition == channel.bufferSize) invoke(channel.transferOperation, channel);
    }
    return true;
}

void assignChannel(TextChannel& channel, const char* name, std::uint8_t length) {
    BreakHold hold;
    // An open channel would lose its buffered text and keep its handle. A
    // record whose bytes merely read as open, never set up by this run time,
    // is only overwritten: its operations are no code to call.
    if (isChannelOfThisRunTime(channel)) closeChannel(channel);
    if (name == nullptr) length = 0;
    channel.handle = 0;
    channel.mode = ChannelMode::closed;
    channel.bufferSize = channelBufferSize;
    channel.reserved = 0;
    channel.bufferPosition = 0;
    channel.bufferEnd = 0;
    channel.bufferAddress = channel.buffer;
    channel.openOperation = openChannelHandle;
    channel.transferOperation = nullptr;
    channel.flushOperation = nullptr;
    channel.closeOperation = nullptr;
    for (std::uint8_t& byte : channel.userArea) byte = 0;
    std::uint16_t kept = 0;
    while (kept < length && kept < maximumNameLength && name[kept] != '\0') {
        channel.name[kept] = name[kept];
        ++kept;
    }
    channel.name[kept] = '\0';
    // What was not kept, a NUL and what follows it or the characters beyond
    // the 79th, would make the open reach another file than the one named.
    channel.nameRefused = kept < length;
}

void openForReading(TextChannel& channel) { openFor(channel, ChannelMode::input); }

void openForWriting(TextChannel& channel) { openFor(channel, ChannelMode::output); }

bool putCharacters(TextChannel& channel, const char* characters, std::uint16_t count) {
    BreakHold hold;
    return put(channel, characters, count);
}

void putBlanks(TextChannel& channel, std::uint16_t count) {
    BreakHold hold;
    put(channel, nullptr, count);
}

// The field of every string, integer and Boolean: laid out beside the puts,
// since it is as much the path of every character written as they are.
void writeField(TextChannel& channel, const char* text, std::uint16_t length, std::int16_t width) {
    writeField(channel, StoredText{text, length}, width);
}

void writeLine(TextChannel& channel) {
    // The room holds the break for the whole line end, its flush included.
    // The line end goes straight into the buffer when it leaves room there,
    // as the put would place it; otherwise the put takes it.
    BufferRoom room(channel, sizeof lineEnd);
    if (room.at != nullptr) {
        std::memcpy(room.at, lineEnd, sizeof lineEnd);
        room.commit();
    } else if (!put(channel, lineEnd, sizeof lineEnd)) {
        return;
    }
    invoke(channel.flushOperation, channel);
}

void closeChannel(TextChannel& channel) {
    BreakHold hold;
    if (channel.mode == ChannelMode::output) {
        // Refused as the puts refuse it: buffer fields that no longer
        // describe the record's own buffer tell nothing of what it holds.
        if (bufferIsSound(channel)) {
            invoke(channel.transferOperation, channel);
        } else {
            ioResult = notOpenForOutputError;
        }
    } else if (channel.mode != ChannelMode::input) {
        ioResult = notOpenError;
        return;
    }
    invoke(channel.closeOperation, channel);
    channel.mode = ChannelMode::closed;
}

std::uint16_t openChannelHandle(TextChannel& channel) {
    const bool forInput = channel.mode == ChannelMode::input;
    channel.handle = forInput ? 0 : 1;
    if (channel.nameRefused) return platform::pathNotFound;
    if (channel.name[0] != '\0') {
        const platform::OpenResult opened = platform::openFile(channel.name, !forInput);
        if (opened.error != 0) return opened.error;
        channel.handle = opened.handle;
    }
    if (forInput) {
        channel.transferOperation = readIntoBuffer;
        channel.flushOperation = nullptr;
    } else {
        if (platform::isCharacterDevice(channel.handle)) {
            channel.transferOperation = writeBufferToDevice;
            channel.flushOperation = writeBufferToDevice;
        } else {
            channel.transferOperation = writeBufferToFile;
            channel.flushOperation = nullptr;
        }
        channel.mode = ChannelMode::output;
    }
    channel.closeOperation = closeChannelHandle;
    return 0;
}

std::uint16_t readIntoBuffer(TextChannel& channel) {
    const std::uint16_t room = channel.bufferSize < channelBufferSize ? channel.bufferSize : channelBufferSize;
    const platform::TransferResult result = platform::readHandle(channel.handle, channel.buffer, room);
    channel.bufferPosition = 0;
    channel.bufferEnd = result.error != 0 ? 0 : result.count;
    return result.error;
}

std::uint16_t writeBufferToDevice(TextChannel& channel) { return writeBuffer(channel, false); }

std::uint16_t writeBufferToFile(TextChannel& channel) { return writeBuffer(channel, true); }

std::uint16_t closeChannelHandle(TextChannel& channel) {
    if (channel.handle <= highestStandardHandle) return 0;
    return platform::closeHandle(channel.handle);
}

}  // namespace runtime

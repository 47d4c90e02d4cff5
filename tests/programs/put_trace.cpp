// What a program does with its standard output, told on its standard error:
// linked into a second image of each program (NAME_puts), with the linker
// wrapping the run time's functions that the program's own code calls, so
// that the end-to-end tests learn from the program itself where its puts
// end, where its lines end and its statements are checked, and where the end
// sequence begins (what is written after it, the exit procedures write). One
// line for each call: "field BLANKS TEXT" (a writer's field: its two puts,
// the blanks and the text; a put of the program's own is a field of one of
// them), "line", "check" and "end CODE" (halt).
//
// A writer's field is measured twice: on standard output, where its size is
// what the output grew by, and on a channel of this file's own, where the
// writer makes the same field again and its text alone is counted: for a
// string, an integer or a Boolean its field with width 0; for a real, whose
// width chooses its digits, the second of the two puts that the field makes
// when it does not fit into the buffer.
#include <cstdint>
#include <initializer_list>

#include "runtime/frame.h"
#include "runtime/platform.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"

namespace {

void tell(const char* text, std::uint16_t length) { runtime::platform::writeHandle(2, text, length); }

// "what N M...": the numbers in decimal, after the word.
void tellNumbers(const char* what, std::uint16_t length, std::initializer_list<unsigned> numbers) {
    char text[64];
    std::uint16_t at = 0;
    for (; at < length; ++at) text[at] = what[at];
    for (unsigned number : numbers) {
        text[at++] = ' ';
        char digits[10];
        std::uint16_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count != 0) text[at++] = digits[--count];
    }
    text[at++] = '\n';
    tell(text, at);
}

// What has gone to standard output: the characters written to it and those
// in its buffer.
unsigned long written = 0;
unsigned long outputSize() { return written + runtime::StandardOutput.bufferPosition; }

// The channel on which a field is made again. Its transfer keeps nothing.
runtime::TextChannel scratch;
bool onScratch = false;
// Inside a writer: its own puts are told as its field.
bool inWriter = false;
std::uint16_t scratchPuts[2];
std::uint16_t scratchPutCount = 0;

std::uint16_t discard(runtime::TextChannel& channel) {
    channel.bufferPosition = 0;
    return 0;
}

// Opens the scratch channel with its buffer empty, or with room for one
// character only, so that a field goes through the two puts.
void prepareScratch(bool nearlyFull) {
    if (scratch.mode != runtime::ChannelMode::output) {
        runtime::assignChannel(scratch, nullptr, 0);
        runtime::openForWriting(scratch);
        scratch.transferOperation = discard;
        scratch.flushOperation = discard;
    }
    scratch.bufferPosition = nearlyFull ? runtime::channelBufferSize - 1 : 0;
    scratchPutCount = 0;
    onScratch = true;
}

std::uint16_t scratchText() {
    onScratch = false;
    return scratch.bufferPosition;
}

void tellField(unsigned long before, unsigned text) {
    inWriter = false;
    const unsigned size = static_cast<unsigned>(outputSize() - before);
    tellNumbers("field", 5, {size - text, text});
}

// A writer whose text does not depend on the width (a string, an integer,
// a Boolean): its field on the channel, then its text alone on the scratch
// channel, with width 0.
template <class Writer>
void traceField(runtime::TextChannel& channel, const Writer& write, std::int16_t width) {
    const unsigned long before = outputSize();
    inWriter = true;
    write(channel, width);
    inWriter = false;
    if (&channel != &runtime::StandardOutput) return;
    prepareScratch(false);
    write(scratch, 0);
    tellField(before, scratchText());
}

// A writer of one value in a field, traced.
template <typename Value>
void traceValue(void (*writer)(runtime::TextChannel&, Value, std::int16_t), runtime::TextChannel& channel, Value value,
                std::int16_t width) {
    traceField(
        channel, [&](runtime::TextChannel& target, std::int16_t fieldWidth) { writer(target, value, fieldWidth); },
        width);
}

}  // namespace

// The linker's names for the run time's functions (their mangled names),
// with __real_ (the function itself) and __wrap_ (this file's) ahead.
extern "C" {
runtime::platform::TransferResult __real__ZN7runtime8platform11writeHandleEtPKct(std::uint16_t handle,
                                                                                 const char* characters,
                                                                                 std::uint16_t count);
void __real__ZN7runtime11writeStringERNS_11TextChannelEPKchs(runtime::TextChannel& channel, const char* characters,
                                                             std::uint8_t length, std::int16_t width);
void __real__ZN7runtime12writeBooleanERNS_11TextChannelEhs(runtime::TextChannel& channel, runtime::Boolean value,
                                                           std::int16_t width);
void __real__ZN7runtime12writeIntegerERNS_11TextChannelEis(runtime::TextChannel& channel, std::int32_t value,
                                                           std::int16_t width);
void __real__ZN7runtime9writeRealERNS_11TextChannelENS_6Real48Ess(runtime::TextChannel& channel, runtime::Real48 value,
                                                                  std::int16_t width, std::int16_t decimals);
bool __real__ZN7runtime13putCharactersERNS_11TextChannelEPKct(runtime::TextChannel& channel, const char* characters,
                                                              std::uint16_t count);
void __real__ZN7runtime9putBlanksERNS_11TextChannelEt(runtime::TextChannel& channel, std::uint16_t count);
void __real__ZN7runtime9writeLineERNS_11TextChannelE(runtime::TextChannel& channel);
void __real__ZN7runtime7checkIoEv();
[[noreturn]] void __real__ZN7runtime4haltEt(std::uint16_t code);

runtime::platform::TransferResult __wrap__ZN7runtime8platform11writeHandleEtPKct(std::uint16_t handle,
                                                                                 const char* characters,
                                                                                 std::uint16_t count) {
    const runtime::platform::TransferResult result =
        __real__ZN7runtime8platform11writeHandleEtPKct(handle, characters, count);
    if (handle == 1 && !onScratch) written += result.count;
    return result;
}

void __wrap__ZN7runtime11writeStringERNS_11TextChannelEPKchs(runtime::TextChannel& channel, const char* characters,
                                                             std::uint8_t length, std::int16_t width) {
    traceField(
        channel,
        [&](runtime::TextChannel& target, std::int16_t fieldWidth) {
            __real__ZN7runtime11writeStringERNS_11TextChannelEPKchs(target, characters, length, fieldWidth);
        },
        width);
}

void __wrap__ZN7runtime12writeBooleanERNS_11TextChannelEhs(runtime::TextChannel& channel, runtime::Boolean value,
                                                           std::int16_t width) {
    traceValue(__real__ZN7runtime12writeBooleanERNS_11TextChannelEhs, channel, value, width);
}

void __wrap__ZN7runtime12writeIntegerERNS_11TextChannelEis(runtime::TextChannel& channel, std::int32_t value,
                                                           std::int16_t width) {
    traceValue(__real__ZN7runtime12writeIntegerERNS_11TextChannelEis, channel, value, width);
}

void __wrap__ZN7runtime9writeRealERNS_11TextChannelENS_6Real48Ess(runtime::TextChannel& channel, runtime::Real48 value,
                                                                  std::int16_t width, std::int16_t decimals) {
    const unsigned long before = outputSize();
    inWriter = true;
    __real__ZN7runtime9writeRealERNS_11TextChannelENS_6Real48Ess(channel, value, width, decimals);
    if (&channel != &runtime::StandardOutput) {
        inWriter = false;
        return;
    }
    prepareScratch(true);
    __real__ZN7runtime9writeRealERNS_11TextChannelENS_6Real48Ess(scratch, value, width, decimals);
    scratchText();
    // The text is the last put: the blanks, where there are any, come first.
    tellField(before, scratchPutCount == 0 ? 0 : scratchPuts[scratchPutCount - 1]);
}

bool __wrap__ZN7runtime13putCharactersERNS_11TextChannelEPKct(runtime::TextChannel& channel, const char* characters,
                                                              std::uint16_t count) {
    if (onScratch && &channel == &scratch && scratchPutCount < 2) scratchPuts[scratchPutCount++] = count;
    const unsigned long before = outputSize();
    const bool taken = __real__ZN7runtime13putCharactersERNS_11TextChannelEPKct(channel, characters, count);
    if (&channel == &runtime::StandardOutput && !inWriter) {
        tellField(before, static_cast<unsigned>(outputSize() - before));
    }
    return taken;
}

void __wrap__ZN7runtime9putBlanksERNS_11TextChannelEt(runtime::TextChannel& channel, std::uint16_t count) {
    if (onScratch && &channel == &scratch && scratchPutCount < 2) scratchPuts[scratchPutCount++] = count;
    const unsigned long before = outputSize();
    __real__ZN7runtime9putBlanksERNS_11TextChannelEt(channel, count);
    if (&channel == &runtime::StandardOutput && !inWriter) tellField(before, 0);
}

void __wrap__ZN7runtime9writeLineERNS_11TextChannelE(runtime::TextChannel& channel) {
    __real__ZN7runtime9writeLineERNS_11TextChannelE(channel);
    if (&channel == &runtime::StandardOutput) tell("line\n", 5);
}

void __wrap__ZN7runtime7checkIoEv() {
    tell("check\n", 6);
    __real__ZN7runtime7checkIoEv();
}

void __wrap__ZN7runtime4haltEt(std::uint16_t code) {
    tellNumbers("end", 3, {code});
    __real__ZN7runtime4haltEt(code);
}
}

#include "runtime/frame.h"

#include <csignal>

#include "runtime/internal/digit_characters.h"
#include "runtime/internal/frame.h"
#include "runtime/internal/text_channel.h"

namespace runtime {

std::uint16_t exitCode;
FarAddress errorLocation;
std::uint16_t ioResult;
volatile ExitProcedure exitProcedure;
CodeAddress imageStart;
bool frameStarted;
platform::Vector savedVectors[vectorCount];

volatile std::sig_atomic_t breakHoldDepth;
volatile std::sig_atomic_t breakPending;

namespace {

FarAddress relativeLocation(CodeAddress location) {
    if (location == 0) return {0, 0};
    const CodeAddress relative = location - imageStart;
    return {static_cast<std::uint16_t>(relative & 0xFFFF), static_cast<std::uint16_t>((relative >> 16) & 0xFFFF)};
}

void writeHexWord(std::uint16_t value) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) platform::writeCharacter(hexDigits[(value >> shift) & 0xF]);
}

void writeText(const char* text) {
    while (*text != '\0') platform::writeCharacter(*text++);
}

void writeReport() {
    const unsigned code = exitCode & 0xFF;
    writeText("Runtime error ");
    platform::writeCharacter(digitCharacter(code / 100));
    platform::writeCharacter(digitCharacter(code / 10 % 10));
    platform::writeCharacter(digitCharacter(code % 10));
    writeText(" at ");
    writeHexWord(errorLocation.segment);
    platform::writeCharacter(':');
    writeHexWord(errorLocation.offset);
    writeText(".\r\n");
}

// Closes standard output. A failure of this last transfer or of the close
// would otherwise lose the output of a program that ends normally without
// anyone knowing: it becomes the exit code when the process would end with
// status 0. A channel already closed has nothing to lose: the 103 of its
// close stays in ioResult only.
void closeStandardOutput() {
    const bool open = isOpen(StandardOutput);
    const std::uint16_t earlier = ioResult;
    ioResult = 0;
    closeChannel(StandardOutput);
    const std::uint16_t failure = ioResult;
    if (failure == 0) ioResult = earlier;
    if (open && failure != 0 && (exitCode & 0xFF) == 0) exitCode = failure;
}

[[noreturn]] void endSequence(std::uint16_t code, CodeAddress location) {
    // An error or a break in an exit procedure starts the sequence over
    // (the platform takes an interrupt that ends the program at the top of
    // the stack that the end runs on, so that restarts never pile up). Holds opened by code that never resumes are
    // dropped with it.
    platform::enableInterrupts();
    breakHoldDepth = 0;
    breakPending = 0;
    exitCode = code;
    errorLocation = relativeLocation(location);
    while (exitProcedure != nullptr) {
        const ExitProcedure procedure = exitProcedure;
        exitProcedure = nullptr;
        ioResult = 0;
        procedure();
    }
    closeChannel(StandardInput);
    closeStandardOutput();
    for (std::uint8_t i = 0; i < vectorCount; ++i) platform::restoreVector(vectorList[i], savedVectors[i]);
    if (errorLocation != FarAddress{0, 0}) writeReport();
    platform::endProcess(static_cast<std::uint8_t>(exitCode & 0xFF));
}

}  // namespace

void startRuntime() {
    // The start-up of a program starts the frame before the constructors of
    // globals run, so the main body's own call comes while the frame runs:
    // it changes nothing (the first saved vectors stay, buffered output
    // stays, ioResult stays).
    if (frameStarted) return;
    frameStarted = true;
    // Before the first start the saved vectors are as the image was loaded,
    // zero, since only this writes them; a start in a process of the tests
    // (which start the frame many times) has them to clear.
    if (imageStart != 0) {
        for (platform::Vector& saved : savedVectors) saved = platform::Vector{};
    }
    imageStart = platform::enterProgram();
    breakHoldDepth = 0;
    breakPending = 0;
    ioResult = 0;
    // The channels are cleared on every start: a program that touched them
    // before this call (a constructor of its own, say) gets fresh records.
    StandardInput = TextChannel{};
    StandardOutput = TextChannel{};
    for (std::uint8_t i = 0; i < vectorCount; ++i) platform::readVector(vectorList[i], savedVectors[i]);
    platform::installHandler(platform::divideErrorInterrupt, divideErrorEntry);
    platform::installHandler(platform::userBreakInterrupt, userBreakEntry);
    platform::installHandler(platform::criticalErrorInterrupt, criticalErrorEntry);
    platform::installHandler(platform::overlayInterrupt, overlayCallEntry);
    assignChannel(StandardInput, "", 0);
    openForReading(StandardInput);
    assignChannel(StandardOutput, "", 0);
    openForWriting(StandardOutput);
}

void halt(std::uint16_t code) { endSequence(code, 0); }

void runError(std::uint16_t code, CodeAddress location) { endSequence(code, location); }

// Never inlined: the location of the error is the return address of the
// program's call, which only a call of its own has.
[[gnu::noinline]] void checkIo() {
    if (ioResult != 0) runError(ioResult, RUNTIME_CALLER_LOCATION());
}

// The handlers of the interrupts that end the program: asked only to
// decide (InterruptStep::decide), they answer 1 for an end.
std::uint16_t divideErrorEntry(const platform::InterruptFrame& frame) {
    if (frame.step == platform::InterruptStep::decide) return 1;
    runError(divideByZeroError, frame.resumeAddress);
}

std::uint16_t userBreakEntry(const platform::InterruptFrame& frame) {
    // Once decided, the break ends the program whatever holds it names:
    // the code that holds them never resumes.
    if (frame.step != platform::InterruptStep::end && breakHoldDepth > 0 && !frame.endsWait) {
        breakPending = 1;
        return 0;
    }
    if (frame.step == platform::InterruptStep::decide) return 1;
    halt(userBreakCode);
}

std::uint16_t criticalErrorEntry(const platform::InterruptFrame& frame) {
    const std::uint8_t deviceError = frame.deviceError & 0x1F;
    const std::uint16_t result = frame.function >= 0x39 ? 150 + deviceError : 0xFFFF;
    platform::queryVerify();
    return result;
}

std::uint16_t overlayCallEntry(const platform::InterruptFrame& frame) {
    if (frame.step == platform::InterruptStep::decide) return 1;
    runError(overlayError, frame.resumeAddress);
}

void takePendingBreak() {
    breakPending = 0;
    halt(userBreakCode);
}

}  // namespace runtime

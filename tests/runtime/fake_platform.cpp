#include "fake_platform.h"

#include <cstdio>

#include "runtime/internal/frame.h"
#include "runtime/text_channel.h"

namespace fake {

namespace {

State current;
std::jmp_buf* exitTarget = nullptr;

std::string hex(std::uint8_t number) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", number);
    return text;
}

void initialiseTokens() {
    for (int i = 0; i < 256; ++i) current.vectorTokens[i] = 0x1000u + static_cast<unsigned>(i);
}

}  // namespace

State& state() { return current; }

void reset() {
    current = State{};
    initialiseTokens();
    runtime::exitCode = 0;
    runtime::errorLocation = {0, 0};
    runtime::ioResult = 0;
    runtime::exitProcedure = nullptr;
    runtime::StandardInput = runtime::TextChannel{};
    runtime::StandardOutput = runtime::TextChannel{};
}

std::string output(std::uint16_t handle) {
    std::string joined;
    for (const Write& write : current.writes) {
        if (write.handle == handle) joined += write.bytes;
    }
    return joined;
}

std::vector<std::size_t> writeSizes(std::uint16_t handle) {
    std::vector<std::size_t> sizes;
    for (const Write& write : current.writes) {
        if (write.handle == handle) sizes.push_back(write.bytes.size());
    }
    return sizes;
}

std::optional<int> runProgram(const std::function<void()>& body) {
    std::jmp_buf target;
    std::jmp_buf* outer = exitTarget;
    exitTarget = &target;
    if (setjmp(target) != 0) {
        exitTarget = outer;
        return current.exitStatus;
    }
    body();
    exitTarget = outer;
    return std::nullopt;
}

std::uint16_t raise(std::uint8_t number, const runtime::platform::InterruptFrame& frame) {
    const runtime::platform::InterruptHandler handler = current.handlers[number];
    return handler != nullptr ? handler(frame) : 0;
}

}  // namespace fake

namespace runtime::platform {

using fake::current;

CodeAddress enterProgram() {
    current.calls.push_back("enter");
    return fake::imageStart;
}

void enableInterrupts() { current.calls.push_back("enable interrupts"); }

void readVector(std::uint8_t number, Vector& saved) {
    current.calls.push_back("read " + fake::hex(number));
    saved.handler = current.handlers[number];
    keepNativeRecord(saved, current.vectorTokens[number]);
}

void installHandler(std::uint8_t number, InterruptHandler handler) {
    current.calls.push_back("install " + fake::hex(number));
    current.handlers[number] = handler;
    current.vectorTokens[number] = 0;
}

void restoreVector(std::uint8_t number, const Vector& saved) {
    current.calls.push_back("restore " + fake::hex(number));
    current.handlers[number] = saved.handler;
    current.vectorTokens[number] = nativeRecord<std::uintptr_t>(saved);
}

TransferResult writeHandle(std::uint16_t handle, const char* characters, std::uint16_t count) {
    current.calls.push_back("write " + std::to_string(handle));
    const int call = ++current.writeCalls;
    const auto planned = current.writeFailures.find(call);
    if (planned == current.writeFailures.end()) {
        current.writes.push_back({handle, std::string(characters, count)});
        return {0, count};
    }
    const fake::WriteFailure failure = planned->second;
    switch (failure.kind) {
        case fake::WriteFailure::Kind::error: return {failure.value, 0};
        case fake::WriteFailure::Kind::shortCount:
            current.writes.push_back({handle, std::string(characters, failure.value)});
            return {0, failure.value};
        case fake::WriteFailure::Kind::device: {
            InterruptFrame frame{};
            frame.function = writeFunction;
            frame.deviceError = static_cast<std::uint8_t>(failure.value);
            return {fake::raise(criticalErrorInterrupt, frame), 0};
        }
        case fake::WriteFailure::Kind::nothingTaken: {
            const auto device = current.characterDevice.find(handle);
            if (device == current.characterDevice.end() || !device->second) return {0, 0};
            InterruptFrame frame{};
            frame.function = writeFunction;
            frame.deviceError = writeFault;
            return {fake::raise(criticalErrorInterrupt, frame), 0};
        }
        case fake::WriteFailure::Kind::userBreak:
            // The break arrives while the characters are on their way.
            fake::raise(userBreakInterrupt);
            current.writes.push_back({handle, std::string(characters, count)});
            return {0, count};
    }
    return {0, count};
}

TransferResult readHandle(std::uint16_t handle, char*, std::uint16_t) {
    current.calls.push_back("read handle " + std::to_string(handle));
    return {0, 0};
}

bool isCharacterDevice(std::uint16_t handle) {
    current.calls.push_back("device? " + std::to_string(handle));
    const auto answer = current.characterDevice.find(handle);
    return answer != current.characterDevice.end() && answer->second;
}

OpenResult openFile(const char* name, bool forWriting) {
    current.calls.push_back(std::string(forWriting ? "create " : "open ") + name);
    if (current.openError != 0) return {current.openError, 0};
    return {0, 7};
}

std::uint16_t closeHandle(std::uint16_t handle) {
    current.calls.push_back("close " + std::to_string(handle));
    return current.closeError;
}

void writeCharacter(char character) { current.report += character; }

void queryVerify() { ++current.verifyQueries; }

void endProcess(std::uint8_t status) {
    current.calls.push_back("end " + std::to_string(status));
    current.exitStatus = status;
    if (fake::exitTarget != nullptr) std::longjmp(*fake::exitTarget, 1);
    std::abort();
}

}  // namespace runtime::platform

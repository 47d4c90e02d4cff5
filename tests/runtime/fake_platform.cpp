/*
 * Implements the runtime::platform functions in memory, so that tests can run the run time's
 * start, writes and end sequence and then look at what it asked of the platform. The functions
 * answer from one shared State, which holds the planned failures and takes down calls, writes and
 * vectors. A test calls reset(), plans its failures in state(), hands a body to runProgram() and
 * reads the State afterwards. The body runs on a thread of its own, which endProcess() parks after
 * noting the exit status; interrupts reach the run time through the handlers it installed.
 */
#include "fake_platform.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "runtime/internal/frame.h"
#include "runtime/text_channel.h"

namespace fake {

namespace {

// Shared by the test's thread and the run's without a lock of its own: runProgram() waits while
// the body runs, and the hand-over through the run's mutex makes the run's changes visible to the
// test.
State current;

// One run of a body, on a thread of its own. The process ends inside the
// run time, many calls deep: nothing may unwind those frames (the run time
// is built without exceptions, and a jump out of them would skip
// destructors) and nothing may resume them. So the end of the process parks
// the run's thread for good, its frames left as they stand, and the test
// goes on on its own thread. Shared ownership keeps the record alive for the
// side that touches it last.
struct Run {
    // Borrowed from the caller of runProgram(), who waits until the run is over.
    const std::function<void()>* body = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    // What runProgram() waits for; set together with ended under the mutex.
    bool over = false;
    bool ended = false;  // through endProcess
    // What the body threw, kept to be thrown again on the test's thread.
    std::exception_ptr failure;
};

// endProcess() is given no run, so it finds the one to park here; null on a thread that runBody()
// did not start.
thread_local Run* thisRun = nullptr;

void finish(Run& run, bool ended) {
    const std::lock_guard<std::mutex> lock(run.mutex);
    run.over = true;
    run.ended = ended;
    run.changed.notify_all();
}

void* runBody(void* argument) {
    // Takes over the pointer that runProgram() allocated. A normal return frees it; on a parked
    // thread it stays, and the Run with it.
    const std::unique_ptr<std::shared_ptr<Run>> owner(static_cast<std::shared_ptr<Run>*>(argument));
    Run& run = **owner;
    thisRun = &run;
    try {
        (*run.body)();
    } catch (...) {
        // An exception must not leave a thread's start function, which would terminate the whole
        // test process.
        run.failure = std::current_exception();
    }
    finish(run, false);
    return nullptr;
}

[[noreturn]] void parkThisRun() {
    if (thisRun == nullptr) std::abort();  // the process ended outside any run
    finish(*thisRun, true);
    // pause() returns after a signal has been handled, hence the loop.
    for (;;) pause();
}

std::string hex(std::uint8_t number) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", number);
    return text;
}

void initialiseTokens() {
    // Each vector starts with a token of its own, so a test can tell whether the right one came
    // back: 0x24 starts as 0x1024, is 0 once a handler is installed, and is 0x1024 again after its
    // restore.
    for (int i = 0; i < 256; ++i) current.vectorTokens[i] = 0x1000u + static_cast<unsigned>(i);
}

}  // namespace

State& state() { return current; }

// The run time's globals outlive a run within the test process, so they are put back along with
// the State. The tokens come after the assignment, which would wipe them.
void reset() {
    current = State{};
    initialiseTokens();
    runtime::frameStarted = false;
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

// One size for each recorded write, in order; a call that failed with nothing taken has no entry.
std::vector<std::size_t> writeSizes(std::uint16_t handle) {
    std::vector<std::size_t> sizes;
    for (const Write& write : current.writes) {
        if (write.handle == handle) sizes.push_back(write.bytes.size());
    }
    return sizes;
}

// Gives the exit status when the body ended the process, nothing when it simply returned, and
// throws again what the body threw.
std::optional<int> runProgram(const std::function<void()>& body) {
    auto run = std::make_shared<Run>();
    run->body = &body;
    // Room for the frames of a sanitized build; a parked thread keeps it.
    constexpr std::size_t stackSize = 4 << 20;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    // The thread gets its own share of the Run, since a parked thread outlives this call.
    auto* argument = new std::shared_ptr<Run>(run);
    if (pthread_create(&thread, &attributes, runBody, argument) != 0) std::abort();
    pthread_attr_destroy(&attributes);
    {
        std::unique_lock<std::mutex> lock(run->mutex);
        // The condition covers a run that was over before the wait began, as well as a spurious
        // wake-up.
        run->changed.wait(lock, [&] { return run->over; });
    }
    if (run->ended) {
        // A parked thread never finishes, so joining it would hang the test.
        pthread_detach(thread);
        return current.exitStatus;
    }
    pthread_join(thread, nullptr);
    if (run->failure) std::rethrow_exception(run->failure);
    return std::nullopt;
}

// Calls the installed handler as the interrupt would and gives back its answer, or 0 where none is
// installed.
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
    // Token 0 marks a vector that no longer holds what it started with.
    current.vectorTokens[number] = 0;
}

void restoreVector(std::uint8_t number, const Vector& saved) {
    current.calls.push_back("restore " + fake::hex(number));
    current.handlers[number] = saved.handler;
    current.vectorTokens[number] = nativeRecord<std::uintptr_t>(saved);
}

TransferResult writeHandle(std::uint16_t handle, const char* characters, std::uint16_t count) {
    current.calls.push_back("write " + std::to_string(handle));
    // Writes are counted from 1 over all handles together, and a failure is planned for a call by
    // that number.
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
            // Only the characters taken are recorded: a value of 3 for "Nomor " leaves "Nom". The
            // value must not exceed count, or the copy would read past the characters.
            current.writes.push_back({handle, std::string(characters, failure.value)});
            return {0, failure.value};
        case fake::WriteFailure::Kind::device: {
            InterruptFrame frame{};
            frame.function = writeFunction;
            frame.deviceError = static_cast<std::uint8_t>(failure.value);
            // The critical error handler's answer becomes the error of the write.
            return {fake::raise(criticalErrorInterrupt, frame), 0};
        }
        case fake::WriteFailure::Kind::nothingTaken: {
            // Looked up directly, not through isCharacterDevice(), which would add a call to the
            // record. Only a character device raises the write fault; another handle reports no
            // error and a count of 0.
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
            // Reached only if the break's handler returns; when it ends the process, the thread is
            // parked and these characters are never recorded.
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

// The call is recorded even when the open fails; a successful one gives handle 7, whatever the
// name.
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
    // The status must be stored before parking, which wakes runProgram() to read it.
    current.exitStatus = status;
    fake::parkThisRun();
}

}  // namespace runtime::platform

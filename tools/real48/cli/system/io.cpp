#include "cli/system/io.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cli/system/stop_signals.h"

namespace real48tool {

namespace {

// Once a stop signal has come, a write is given this long to make progress:
// a reader that takes the rest gets whole rows, one that never reads does
// not hold the tool.
constexpr int stopGraceMilliseconds = 250;

// Waits until the descriptor can be written to: after EAGAIN, or after a
// stop signal, when every write waits here first. False when a stop signal
// has come and the descriptor stays full for the grace time.
bool writable(int descriptor) {
    pollfd entry{descriptor, POLLOUT, 0};
    for (;;) {
        const int n = poll(&entry, 1, stopSignal != 0 ? stopGraceMilliseconds : -1);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the write itself reports what is wrong
    }
}

// Waits until the descriptor has input (or its end, or an error) to read;
// false when a stop signal came first. The stop signals are blocked from
// the look at stopSignal until ppoll lets them in while it waits, so that
// one that comes just before the wait still ends it.
bool ready(int descriptor) {
    const sigset_t stops = stopSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    pollfd entry{descriptor, POLLIN, 0};
    while (stopSignal == 0 && ppoll(&entry, 1, nullptr, &before) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return stopSignal == 0;
}

}  // namespace

std::string reason(int error) { return std::strerror(error); }

Descriptor::~Descriptor() {
    if (descriptor_ > 2) ::close(descriptor_);
}

void complain(std::string_view prefix, const char* message) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(prefix.size()), prefix.data(), message);
}

Output::Output(int descriptor, std::size_t capacity) : descriptor_(descriptor), buffer_(capacity) {}

void Output::put(std::string_view text) {
    if (text.size() >= buffer_.size()) {
        // A large text goes out as it is, after what is buffered.
        flush();
        writeAll(text.data(), text.size());
        return;
    }
    while (!text.empty()) {
        if (used_ == buffer_.size()) flush();
        const std::size_t n = std::min(text.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void Output::flush() {
    const std::size_t used = used_;
    used_ = 0;  // what could not be written is not tried again
    writeAll(buffer_.data(), used);
}

void Output::writeAt(std::string_view data, std::int64_t offset) {
    flush();
    writeAll(data.data(), data.size(), offset);
}

void Output::writeAll(const char* data, std::size_t size, std::int64_t offset) {
    written_ = written_ || size > 0;
    std::size_t done = 0;
    while (done < size) {
        // After a stop signal, no write may block: at most what a pipe takes
        // at once (PIPE_BUF) once the descriptor has room.
        const bool stopping = stopSignal != 0;
        if (stopping && !writable(descriptor_)) throw WriteError("stopped by a signal while the output was full");
        const std::size_t part = stopping ? std::min<std::size_t>(size - done, PIPE_BUF) : size - done;
        const ssize_t n = offset < 0 ? ::write(descriptor_, data + done, part)
                                     : ::pwrite(descriptor_, data + done, part, static_cast<off_t>(offset + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable(descriptor_);
        } else {
            throw WriteError(n < 0 ? reason(errno) : "no byte written");
        }
    }
}

void Output::close() {
    if (closed_) return;
    closed_ = true;
    flush();
    if (::close(descriptor_) != 0 && errno != EINTR && written_) throw WriteError(reason(errno));
}

std::size_t Input::read(char* data, std::size_t size) {
    for (;;) {
        if (!ready(descriptor_)) return 0;  // a stop signal came
        const ssize_t n = ::read(descriptor_, data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR && stopSignal != 0) return 0;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        failRead();
    }
}

std::size_t Input::readAt(char* data, std::size_t size, std::int64_t offset) const {
    for (;;) {
        const ssize_t n = ::pread(descriptor_, data, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) failRead();
    }
}

void Input::readAllAt(char* data, std::size_t size, std::int64_t offset, std::size_t& done) const {
    done = 0;
    while (done < size) {
        const std::size_t n = readAt(data + done, size - done, offset + static_cast<std::int64_t>(done));
        if (n == 0) return;
        done += n;
    }
}

void Input::failRead() const { failValue(readFailure(reason(errno))); }

std::string Input::readFailure(std::string_view why) const { return "cannot read " + name_ + ": " + std::string(why); }

}  // namespace real48tool

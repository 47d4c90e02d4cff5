#include "io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace real48tool {

namespace {

// Waits until the descriptor is ready for events, after EAGAIN; a wait for
// input also ends when a stop signal comes (output that was begun is
// finished, so that it ends where it is whole).
void await(int descriptor, short events) {
    pollfd entry{descriptor, events, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR && !(events == POLLIN && stopSignal != 0)) {
    }
}

}  // namespace

volatile std::sig_atomic_t stopSignal = 0;

std::string reason(int error) { return std::strerror(error); }

Output::Output(int descriptor, std::size_t capacity) : descriptor_(descriptor), buffer_(capacity) {}

void Output::put(std::string_view text) {
    while (!text.empty()) {
        if (used_ == buffer_.size()) flush();
        const std::size_t n = std::min(text.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void Output::flush() {
    written_ = written_ || used_ > 0;
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(descriptor_, buffer_.data() + done, used_ - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            await(descriptor_, POLLOUT);
        } else {
            used_ = 0;  // what could not be written is not tried again
            throw WriteError(n < 0 ? reason(errno) : "no byte written");
        }
    }
    used_ = 0;
}

void Output::close() {
    if (closed_) return;
    closed_ = true;
    flush();
    if (::close(descriptor_) != 0 && errno != EINTR && written_) throw WriteError(reason(errno));
}

std::size_t Input::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(descriptor_, data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR && stopSignal != 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            await(descriptor_, POLLIN);
            if (stopSignal != 0) return 0;
            continue;
        }
        failValue("cannot read " + name_ + ": " + reason(errno));
    }
}

}  // namespace real48tool

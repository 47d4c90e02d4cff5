/*
 * Pulls input from a source into one 64 KiB buffer: fill runs refill, which moves untaken bytes to
 * the front and appends more, so a pointer from data() does not outlast a fill.
 */
#include "records/text_source.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace real48tool {

namespace {

constexpr std::size_t bufferSize = std::size_t{1} << 16;

}  // namespace

RecordsTextError::RecordsTextError(std::size_t line, const std::string& reason)
    : Failure(valueFailure, "line " + std::to_string(line) + ": " + reason), line_(line), reason_(reason) {}

ReadSome readFrom(std::FILE* stream) {
    return [stream](char* data, std::size_t size) -> std::size_t {
        const std::size_t got = std::fread(data, 1, size, stream);
        // A count of 0 means the end or an error; ferror tells which.
        if (got == 0 && std::ferror(stream)) failValue(std::string("read error: ") + std::strerror(errno));
        return got;
    };
}

bool TextSource::refill() {
    if (finished_) return false;
    if (buffer_.empty()) buffer_.resize(bufferSize);
    // Keep what is not yet taken (at most the start of a byte order mark).
    std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
    end_ -= position_;
    position_ = 0;
    // Needs room left in the buffer: a request for 0 bytes would return 0 and be taken as the end
    // for good.
    const std::size_t got = source_(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        finished_ = true;
        return false;
    }
    end_ += got;
    return true;
}

bool TextSource::fill() {
    if (!started_) {
        started_ = true;
        // A source may give one byte at a time, so the mark can take three refills.
        while (end_ - position_ < byteOrderMark.size() && refill()) {
        }
        if (std::string_view(data(), available()).starts_with(byteOrderMark)) take(byteOrderMark.size());
        if (available() > 0) return true;
    }
    return refill();
}

}  // namespace real48tool

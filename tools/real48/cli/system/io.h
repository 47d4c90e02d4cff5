// Standard input and output the way a dependable filter uses them: every
// write checked, every read error reported, a non-blocking descriptor
// waited on rather than taken for an end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"

namespace real48tool {

// A write that failed: the tool stops, names the reason and exits 1.
class WriteError : public Failure {
   public:
    explicit WriteError(const std::string& reason) : Failure(valueFailure, "write error: " + reason), reason_(reason) {}
    const std::string& reason() const { return reason_; }

   private:
    std::string reason_;
};

// A buffered writer on a descriptor; the buffer never grows.
class Output {
   public:
    explicit Output(int descriptor, std::size_t capacity = std::size_t{1} << 16);

    void put(std::string_view text);
    void put(char c) {
        if (used_ == buffer_.size()) flush();
        buffer_[used_++] = c;
    }
    // Room for n bytes (n at most the capacity) at the end of the buffer;
    // commit says how many of them were filled.
    char* room(std::size_t n) {
        if (buffer_.size() - used_ < n) flush();
        return buffer_.data() + used_;
    }
    void commit(std::size_t n) { used_ += n; }
    std::size_t buffered() const { return used_; }

    int descriptor() const { return descriptor_; }

    // Writes out what is buffered; throws WriteError. Once a stop signal
    // has come, a write that makes no progress for a moment throws too.
    void flush();
    // Flushes and closes the descriptor, both checked; throws WriteError.
    // A descriptor that was never written to has lost nothing: its close is
    // not checked (standard output may be closed when a usage error writes
    // nothing there).
    void close();
    // Of a regular file: writes what is buffered, then data at the offset,
    // the file's position unchanged; throws WriteError.
    void writeAt(std::string_view data, std::int64_t offset);

   private:
    // All of data, at the offset when it is not negative, else at the
    // file's position.
    void writeAll(const char* data, std::size_t size, std::int64_t offset = -1);

    int descriptor_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    bool written_ = false;
    bool closed_ = false;
};

// A reader on a descriptor, named in its error messages.
class Input {
   public:
    Input(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
    // Up to size bytes, 0 only at the end of the input or when a stop signal
    // has come. Waits when the descriptor is non-blocking and nothing is
    // there yet; throws a Failure (status 1) naming the input and the reason
    // on a read error.
    std::size_t read(char* data, std::size_t size);
    // Of a regular file: up to size bytes at the offset, 0 at its end, with
    // no wait and no change of the file's position, so that threads may
    // read at once; throws as read does.
    std::size_t readAt(char* data, std::size_t size, std::int64_t offset) const;
    // As readAt, until size bytes have come or the file ends; done counts
    // the bytes that came, also when a read error is thrown.
    void readAllAt(char* data, std::size_t size, std::int64_t offset, std::size_t& done) const;
    const std::string& name() const { return name_; }
    int descriptor() const { return descriptor_; }
    // Throws the read error of errno, naming the input.
    [[noreturn]] void failRead() const;
    // The message of a read error: "cannot read NAME: why".
    std::string readFailure(std::string_view why) const;

   private:
    int descriptor_;
    std::string name_;
};

// The system's text for an error number.
std::string reason(int error);

// An open descriptor, closed at the end of its life unless it is one of
// the standard ones.
class Descriptor {
   public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

   private:
    int descriptor_;
};

// A line "PREFIX: MESSAGE" on standard error.
void complain(std::string_view prefix, const char* message);

}  // namespace real48tool

// What the readers of the text forms of records share: their input, a
// fixed buffer refilled from a source, and the error of malformed text with
// its line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failures/failure.h"

namespace real48tool {

// Malformed text: the line it was found on (from 1) and what was wrong. A
// Failure of status 1 whose message is "line N: reason".
class RecordsTextError : public Failure {
   public:
    RecordsTextError(std::size_t line, const std::string& reason);
    std::size_t line() const { return line_; }
    const std::string& reason() const { return reason_; }

   private:
    std::size_t line_;
    std::string reason_;
};

// Up to size bytes into data; 0 only at the end of the input. Throws a
// Failure of its own on a read error.
using ReadSome = std::function<std::size_t(char* data, std::size_t size)>;

// A ReadSome on a C stream; a read error throws a Failure naming the reason.
ReadSome readFrom(std::FILE* stream);

// No record of either form may hold more bytes than this (a file without
// line ends is not read into memory whole).
inline constexpr std::size_t recordTextLimit = std::size_t{1} << 24;

// The UTF-8 byte order mark, skipped at the very start of an input.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The input of a reader: a fixed buffer refilled from a source, a UTF-8
// byte order mark at the very start skipped.
class TextSource {
   public:
    explicit TextSource(ReadSome source) : source_(std::move(source)) {}
    // The bytes not yet taken; take says how many of them were used.
    const char* data() const { return buffer_.data() + position_; }
    std::size_t available() const { return end_ - position_; }
    void take(std::size_t n) { position_ += n; }
    // More input when none is available; false at its end.
    bool fill();
    // The next byte, -1 at the end of the input.
    int peek() {
        if (position_ == end_ && !fill()) return -1;
        return static_cast<unsigned char>(buffer_[position_]);
    }

   private:
    bool refill();

    ReadSome source_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    bool finished_ = false;
    bool started_ = false;
};

}  // namespace real48tool

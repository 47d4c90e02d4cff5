/*
 * Draws the progress line on descriptor 2, with the average rate since the start and the time left
 * at that rate.
 */
#include "cli/commands/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace real48tool {

void Progress::draw(std::int64_t records) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // At 64 million of 256 million after 2 seconds this is 32 million a second, which leaves 6 s
    // for the other 192 million.
    const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
    char line[160];
    int n = std::snprintf(line, sizeof line, "\rreal48 %.*s: %" PRId64 " of %" PRId64 " %s, %d%%",
                          static_cast<int>(command_.size()), command_.data(), records, total_, unit_,
                          total_ > 0 ? static_cast<int>(records * 100 / total_) : 100);
    if (rate > 0) {
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.2f million/s, %.0f s left",
                           rate / 1e6, static_cast<double>(total_ - records) / rate);
    }
    // Clears what a longer line drawn before left to the right.
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\x1b[K");
    put(line);
    drawn_ = true;
}

void Progress::put(const char* text) {
    std::size_t size = std::strlen(text);
    while (size > 0) {
        // A write may take only part of the text, so the loop goes on with the rest.
        const ssize_t n = ::write(2, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace real48tool

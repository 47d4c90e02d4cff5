// Progress of a dump or a load on a terminal's standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace real48tool {

// Progress of a dump or a load on a terminal's standard error: one line
// rewritten in place a few times a second and erased at the end, counting
// records (dump) or bytes of rows read (load). Its writes are not checked: a
// progress display that cannot be shown is no failure.
class Progress {
   public:
    Progress(std::string_view command, const char* unit, bool shown, std::int64_t total)
        : command_(command), unit_(unit), shown_(shown), total_(total), start_(Clock::now()), last_(start_) {
        if (shown_) draw(0);
    }
    ~Progress() { erase(); }

    void update(std::int64_t records) {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        draw(records);
    }

    void erase() {
        if (!drawn_) return;
        drawn_ = false;
        put("\r\x1b[K");
    }

   private:
    using Clock = std::chrono::steady_clock;

    void draw(std::int64_t records);
    static void put(const char* text);

    std::string_view command_;
    const char* unit_;
    bool shown_;
    bool drawn_ = false;
    std::int64_t total_;
    Clock::time_point start_;
    Clock::time_point last_;
};

// A regular file at least this large shows its progress on a terminal (the
// records of a dump, the rows of a load).
constexpr std::int64_t progressThreshold = std::int64_t{64} << 20;

}  // namespace real48tool

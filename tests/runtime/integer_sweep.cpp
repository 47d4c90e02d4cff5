// realFromInteger against the integer it must hold exactly, for every
// 32-bit integer, spread over the machine's cores.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "runtime/real48.h"

namespace {

// Decodes a Real48 that holds an integer; false when it holds none exactly.
bool decodesTo(const runtime::Real48& r, std::int64_t expected) {
    // A zero exponent byte means the number zero, so the other bytes are not looked at.
    if (r.bytes[0] == 0) return expected == 0;
    // 32 of the 40 mantissa bits are enough for these integers, so the lowest mantissa byte has to
    // be zero.
    if (r.bytes[1] != 0) return false;
    std::uint64_t mantissa = 0;
    for (int i = 5; i >= 1; --i) mantissa = (mantissa << 8) | r.bytes[i];
    // The top bit of bytes[5] is the sign; its place in the mantissa belongs to a leading one that
    // is not stored.
    mantissa = (mantissa & ((std::uint64_t{1} << 39) - 1)) | (std::uint64_t{1} << 39);
    // Counts the bits below the units place: 1 has exponent 129 and drops 39, -2147483648 has
    // exponent 160 and drops 8.
    const int drop = 168 - r.bytes[0];
    if (drop < 8 || drop > 39) return false;
    // A bit set below the units place would be a fraction.
    if ((mantissa & ((std::uint64_t{1} << drop) - 1)) != 0) return false;
    const auto magnitude = static_cast<std::int64_t>(mantissa >> drop);
    const bool negative = (r.bytes[5] & 0x80) != 0;
    return (negative ? -magnitude : magnitude) == expected;
}

}  // namespace

int main() {
    // hardware_concurrency may give 0 when the count is unknown.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr std::uint64_t total = std::uint64_t{1} << 32;
    std::vector<std::uint64_t> failures(threads);
    std::vector<std::int64_t> firstFailure(threads);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each share ends where the next begins, so rounding in the division neither skips nor
            // repeats a value.
            const std::uint64_t begin = total * t / threads;
            const std::uint64_t end = total * (t + 1) / threads;
            for (std::uint64_t i = begin; i < end; ++i) {
                const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(i));
                // Each worker writes to its own slots only, so no lock is needed.
                if (!decodesTo(runtime::realFromInteger(value), value) && failures[t]++ == 0) firstFailure[t] = value;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::uint64_t failed = 0;
    for (unsigned t = 0; t < threads; ++t) {
        if (failures[t] != 0) std::printf("wrong for %lld\n", static_cast<long long>(firstFailure[t]));
        failed += failures[t];
    }
    std::printf("%llu integers checked in %.1f s on %u threads\n", static_cast<unsigned long long>(total), seconds,
                threads);
    std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(total - failed),
                static_cast<unsigned long long>(failed));
    return failed == 0 ? 0 : 1;
}

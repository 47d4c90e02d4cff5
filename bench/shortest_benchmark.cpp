// The tool's shortest round-trip decimal of a Real48, against std::to_chars's
// shortest form of the equal double as the anchor, measured in one run; and
// the exact search that the tests hold it to, for scale.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "numbers/convert.h"
#include "numbers/shortest.h"

namespace {

// Times four conversions over the same 4096 random numbers, each held as a Real48 and, at the same
// index, as a double. The set is built before main, so making the doubles is not timed. Each
// benchmark walks it with a counter masked by 4095 and reports items per second, so the figures
// compare directly.
struct Values {
    std::vector<runtime::Real48> reals;
    std::vector<double> doubles;

    Values() {
        std::mt19937_64 engine(48);
        for (int i = 0; i < 4096; ++i) {
            runtime::Real48 r{};
            // Exponent bytes 1 to 255 leave out 0, which means the value zero; the other five
            // bytes take any bits.
            r.bytes[0] = static_cast<std::uint8_t>(1 + engine() % 255);
            const std::uint64_t bits = engine();
            std::memcpy(r.bytes + 1, &bits, 5);
            reals.push_back(r);
            doubles.push_back(real48tool::toDouble(r));
        }
    }
};

const Values values;

void shortestDecimal(benchmark::State& state) {
    char text[real48tool::shortestDecimalRoom];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(real48tool::shortestDecimal(values.reals[i++ & 4095], text));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(shortestDecimal);

void doubleToCharsShortest(benchmark::State& state) {
    // Room to spare: the longest shortest form of a double has 24 characters, as in
    // -2.2250738585072014e-308.
    char text[32];
    std::size_t i = 0;
    for (auto _ : state) {
        // The end pointer is kept as the result, since to_chars writes no terminating null.
        benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, values.doubles[i++ & 4095]).ptr);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(doubleToCharsShortest);

void shortestDecimalReference(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(real48tool::shortestDecimalReference(values.reals[i++ & 4095]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(shortestDecimalReference);

void exactDecimal(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(real48tool::exactDecimal(values.reals[i++ & 4095]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(exactDecimal);

}  // namespace

BENCHMARK_MAIN();

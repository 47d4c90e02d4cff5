// The real arithmetic and writer against the double formatters that give
// the same eleven significant digits, measured in one run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/internal/real48_arithmetic.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

namespace {

// Values spread over the range, and the nearest doubles (every Real48 is one).
struct Values {
    // Each vector gets 1024 entries, a power of two, so that a benchmark can wrap its index with &
    // 1023. Entry i of reals and of doubles is the same number; the integers are separate draws.
    std::vector<Real48> reals;
    std::vector<double> doubles;
    std::vector<std::int32_t> integers;

    Values() {
        std::mt19937_64 engine(48);
        for (int i = 0; i < 1024; ++i) {
            Real48 r{};
            // The exponent byte runs from 1 to 255; 0 is left out because it means the value zero.
            r.bytes[0] = static_cast<std::uint8_t>(1 + engine() % 255);
            const std::uint64_t bits = engine();
            std::memcpy(r.bytes + 1, &bits, 5);
            reals.push_back(r);
            const RealParts parts = splitReal(r);
            double d = static_cast<double>(parts.mantissa);
            // The mantissa is taken as an integer, so the scale is 2 to the exponent byte less
            // 168: at byte 129 it is halved 39 times. At most one of the two loops runs. Each step
            // is exact, as the mantissa fits a double and the range lies well inside a double's.
            for (int e = r.bytes[0] - 168; e > 0; --e) d *= 2;
            for (int e = r.bytes[0] - 168; e < 0; ++e) d /= 2;
            doubles.push_back(parts.sign ? -d : d);
            integers.push_back(static_cast<std::int32_t>(engine()));
        }
    }
};

// Built before main runs, so none of this preparation is timed.
const Values values;

// Stands in for the channel's transfer: it empties the buffer without a system call, so that
// writeReal is timed without the cost of output.
std::uint16_t discard(TextChannel& channel) {
    channel.bufferPosition = 0;
    return 0;
}

// The results are kept as one word: a six-byte array handed to
// DoNotOptimize costs more than the conversion itself.
void realFromIntegerBenchmark(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(wordOf(realFromInteger(values.integers[i++ & 1023])));
}

void realMultiplyBenchmark(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // The second index goes 3, 10, 17 and so on. It differs from i by 6i + 3, which is odd, so
        // no value is multiplied by itself.
        benchmark::DoNotOptimize(wordOf(realProduct(values.reals[i & 1023], values.reals[(i * 7 + 3) & 1023]).value));
        ++i;
    }
}

void realToDigitsBenchmark(benchmark::State& state) {
    const auto precision = static_cast<std::int16_t>(state.range(0));
    std::size_t i = 0;
    DecimalDigits digits;
    for (auto _ : state) {
        realToDigits(values.reals[i++ & 1023], precision, digits);
        benchmark::DoNotOptimize(digits);
    }
}

void writeRealBenchmark(benchmark::State& state) {
    TextChannel channel{};
    assignChannel(channel, "", 0);
    // Mode and transfer are set after assignChannel so that they hold whatever it put there. The
    // channel is not opened.
    channel.mode = ChannelMode::output;
    channel.transferOperation = discard;
    std::size_t i = 0;
    for (auto _ : state) {
        writeReal(channel, values.reals[i++ & 1023], 17, -1);
        benchmark::DoNotOptimize(channel);
    }
}

void snprintfBenchmark(benchmark::State& state) {
    char text[64];
    std::size_t i = 0;
    for (auto _ : state) {
        // One digit before the point and ten after it make the eleven significant digits.
        benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.10E", values.doubles[i++ & 1023]));
        benchmark::DoNotOptimize(text);
    }
}

void toCharsBenchmark(benchmark::State& state) {
    char text[64];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::to_chars(text, text + sizeof text, values.doubles[i++ & 1023], std::chars_format::scientific, 10));
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(realFromIntegerBenchmark)->Name("realFromInteger");
BENCHMARK(realMultiplyBenchmark)->Name("realMultiply");
// The library appends the argument to the name, giving realToDigits/-11. GoalReporter finds its
// times by these exact names, so a renamed benchmark needs the same change there.
BENCHMARK(realToDigitsBenchmark)->Name("realToDigits")->Arg(-11)->Arg(2);
BENCHMARK(writeRealBenchmark)->Name("writeReal/width 17");
BENCHMARK(snprintfBenchmark)->Name("snprintf %.10E");
BENCHMARK(toCharsBenchmark)->Name("to_chars scientific 10");

// Prints the figures of the goals from the same run. With repetitions, each
// benchmark counts with its fastest repetition: on a shared machine the
// others are slowed by what else runs.
class GoalReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as mean and median are passed over, so that only measured
            // repetitions count.
            if (run.run_type != Run::RT_Iteration) continue;
            const double time = run.GetAdjustedCPUTime();
            // try_emplace stores the time if the name is new and otherwise leaves the entry alone,
            // so the next line can keep the smaller: 12.0, 10.5, 11.2 ends as 10.5.
            auto [entry, added] = times_.try_emplace(run.run_name.str(), time);
            if (!added && time < entry->second) entry->second = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A benchmark that a filter left out has no entry, and the lookup then gives 0; the test
        // below skips the line in that case and so avoids dividing by zero.
        const double ours = times_["writeReal/width 17"];
        const double snprintfTime = times_["snprintf %.10E"];
        const double toCharsTime = times_["to_chars scientific 10"];
        if (ours > 0 && snprintfTime > 0 && toCharsTime > 0) {
            // Each ratio is the other formatter's time over writeReal's, so above 1 means
            // writeReal is faster: 500 ns against 50 ns gives 10.0.
            std::printf(
                "\nwriteReal %.1f ns, snprintf %.0f ns, to_chars %.1f ns: %.1f times as fast as snprintf (goal 12), "
                "%.2f times as fast as to_chars (goal 2)\n",
                ours, snprintfTime, toCharsTime, snprintfTime / ours, toCharsTime / ours);
        }
        if (times_.count("realToDigits/-11") != 0) {
            std::printf(
                "realToDigits at -11: %.1f ns (goal under 10); in the same run realFromInteger %.1f ns, realMultiply "
                "%.1f ns\n",
                times_["realToDigits/-11"], times_["realFromInteger"], times_["realMultiply"]);
        }
    }

   private:
    std::map<std::string, double> times_;
};

}  // namespace

// A main of its own is needed to pass in the reporter. Initialize comes first, since it takes the
// library's options from the command line.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

// The codecs of the tool's record files, one at a time: the shortest text and
// the nearest value of f64 and f80 numbers, a code page's decoding, and CSV
// and JSON Lines reading in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numbers/ieee.h"
#include "records/codepage.h"
#include "records/csv.h"
#include "records/jsonl.h"

namespace {

using real48tool::IeeeFormat;

// Times the codecs on inputs prepared outside the timed loops. The two number benchmarks share
// values(): one formats its encodings, the other first turns them into texts and then times
// reading those back. The two record readers pull a generated text through source(), with a new
// reader at position 0 in each iteration. Numbers are reported as items per second, decoding and
// record reading as input bytes per second.
constexpr std::size_t valueCount = 4096;

// Random encodings: f64 of any finite bits; f80 normal, over the whole
// exponent range or over the range where data usually lies (1e-20 to 1e20).
std::vector<unsigned char> values(IeeeFormat format, bool wholeRange) {
    // The fixed seed gives each call and each run the same sequence, so figures from different
    // runs are for the same values.
    std::mt19937_64 random(64);
    const std::size_t size = real48tool::byteSize(format);
    std::vector<unsigned char> bytes(valueCount * size);
    for (std::size_t i = 0; i < valueCount; ++i) {
        unsigned char* value = bytes.data() + i * size;
        std::uint64_t bits = random();
        if (format == IeeeFormat::f64) {
            // An exponent field of all ones means infinity or NaN. Flipping bit 62, the field's
            // top bit, turns 0x7FF into 0x3FF, which is finite, and leaves sign and fraction
            // random.
            if ((bits >> 52 & 0x7FF) == 0x7FF) bits ^= std::uint64_t{1} << 62;
            std::memcpy(value, &bits, 8);
        } else {
            // Unlike f64, f80 stores its leading mantissa bit; it has to be set for the number to
            // be normal.
            bits |= std::uint64_t{1} << 63;
            std::memcpy(value, &bits, 8);
            // The whole range is 1 to 0x7FFE, leaving out 0 (zero and denormals) and 0x7FFF
            // (infinities and NaN). The usual range is the bias 0x3FFF plus -66 to 66, and 2^-66
            // is about 1.4e-20, 2^66 about 7.4e19.
            const auto exponent =
                static_cast<std::uint16_t>(wholeRange ? 1 + random() % 0x7FFE : 0x3FFF - 66 + random() % 133);
            value[8] = static_cast<unsigned char>(exponent);
            // The exponent has 15 bits, so its high part fills at most the low seven bits of this
            // byte and leaves the top bit for a random sign.
            value[9] = static_cast<unsigned char>(exponent >> 8 | (random() & 0x80));
        }
    }
    return bytes;
}

void appendShortest(benchmark::State& state, IeeeFormat format, bool wholeRange) {
    const std::vector<unsigned char> bytes = values(format, wholeRange);
    const std::size_t size = real48tool::byteSize(format);
    std::string text;
    std::size_t i = 0;
    for (auto _ : state) {
        // Clearing keeps the text from growing with the number of iterations.
        text.clear();
        real48tool::appendShortest(format, bytes.data() + (i++ % valueCount) * size, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
// The last argument has no effect here: values() looks at wholeRange for f80 only.
BENCHMARK_CAPTURE(appendShortest, f64, IeeeFormat::f64, true);
BENCHMARK_CAPTURE(appendShortest, f80_usual_range, IeeeFormat::f80, false);
BENCHMARK_CAPTURE(appendShortest, f80_whole_range, IeeeFormat::f80, true);

void parseNearest(benchmark::State& state, IeeeFormat format, bool wholeRange) {
    const std::vector<unsigned char> bytes = values(format, wholeRange);
    const std::size_t size = real48tool::byteSize(format);
    std::vector<std::string> texts;
    // The texts are made before the timed loop, so that formatting is not counted as parsing.
    for (std::size_t i = 0; i < valueCount; ++i) {
        texts.emplace_back();
        real48tool::appendShortest(format, bytes.data() + i * size, texts.back());
    }
    // Ten bytes hold an f80 as values() lays it out; an f64 needs eight.
    unsigned char out[10];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(real48tool::parseNearest(format, texts[i++ % valueCount], out));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(parseNearest, f64, IeeeFormat::f64, true);
BENCHMARK_CAPTURE(parseNearest, f80_usual_range, IeeeFormat::f80, false);
BENCHMARK_CAPTURE(parseNearest, f80_whole_range, IeeeFormat::f80, true);

void decodeCp437(benchmark::State& state) {
    std::string bytes;
    std::mt19937_64 random(437);
    // Mostly ASCII, as names and addresses are, with some of the page's own letters.
    for (int i = 0; i < 64; ++i)
        bytes += static_cast<char>(random() % 8 == 0 ? 0x80 + random() % 128 : 'a' + random() % 26);
    std::string text;
    for (auto _ : state) {
        text.clear();
        real48tool::appendDecoded(real48tool::Encoding::cp437, bytes, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(decodeCp437);

// The text of many records, handed out 64 KiB at a time.
real48tool::ReadSome source(const std::string& text, std::size_t& position) {
    // The reader's callback keeps references, so text and position must outlive the reader. As
    // position never passes the text's size, the subtraction cannot wrap; at the end the callback
    // returns 0.
    return [&text, &position](char* data, std::size_t size) {
        const std::size_t n = std::min(size, text.size() - position);
        std::memcpy(data, text.data() + position, n);
        position += n;
        return n;
    };
}

const std::string& csvText() {
    // Built on the first call and kept, since the library may call a benchmark function several
    // times while it settles the iteration count.
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 100000; ++i) {
            // The third cell has a comma and doubled quotes inside its quotes, so that the reader
            // has to unquote it: it stands for Harga, "x".
            t +=
                std::to_string(i) + ",-1.5e+10,\"Harga, \"\"x\"\"\",0.0001220703125,ab01ff,1.7976931348623157e+308\r\n";
        }
        return t;
    }();
    return text;
}

void readCsv(benchmark::State& state) {
    const std::string& text = csvText();
    std::vector<std::string> cells;
    for (auto _ : state) {
        // Starting again at 0 makes each iteration read the whole text, which is what the byte
        // count below multiplies by.
        std::size_t position = 0;
        real48tool::CsvReader reader(source(text, position));
        while (reader.next(cells)) benchmark::DoNotOptimize(cells.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readCsv);

void readJsonLines(benchmark::State& state) {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 100000; ++i) {
            // Each record mixes numbers, strings and a Boolean, and the value of b has escaped
            // quotes to undo.
            t += "{\"record\":" + std::to_string(i) +
                 ",\"a\":-1.5e+10,\"b\":\"Harga, \\\"x\\\"\",\"c\":0.0001220703125,\"d\":\"ab01ff\",\"e\":true}\n";
        }
        return t;
    }();
    std::vector<std::pair<std::string, real48tool::JsonValue>> fields;
    for (auto _ : state) {
        std::size_t position = 0;
        real48tool::JsonLinesReader reader(source(text, position));
        while (reader.next(fields)) benchmark::DoNotOptimize(fields.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readJsonLines);

}  // namespace

BENCHMARK_MAIN();

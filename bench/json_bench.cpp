// Reading and writing a heightfield-shaped document (4000 rows of 4000 floats), side by side
// with the bare conversions: fast_float for reading, std::to_chars for writing.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"

namespace {

using veldrane::contracts::Json;
using veldrane::contracts::JsonArray;
using veldrane::contracts::JsonObject;

constexpr int SIDE = 4000;
// A double, so the product is not limited by int and can go straight into the counters; 16 million
// is represented exactly.
constexpr double NUMBERS = double(SIDE) * SIDE;

// Heights with 16 or 17 significant digits, as computed terrain has them.
const std::vector<double>& heights() {
    // Built on first use and then shared, so the reading and writing benchmarks all work on the
    // same numbers.
    static const std::vector<double> values = [] {
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> height_m(-120.0, 2400.0);
        std::vector<double> v(static_cast<std::size_t>(NUMBERS));
        for (double& h : v) h = height_m(random);
        return v;
    }();
    return values;
}

const Json& document() {
    static const Json value = [] {
        JsonArray rows;
        rows.reserve(SIDE);
        for (int z = 0; z < SIDE; ++z) {
            // The iterator pair selects row z of the flat array and turns each double into a Json
            // value; row 1 covers elements 4000 to 7999.
            JsonArray row(heights().begin() + z * SIDE, heights().begin() + (z + 1) * SIDE);
            rows.emplace_back(std::move(row));
        }
        return Json(JsonObject{{"patch_id", "map-0-0"},
                               {"columns", SIDE},
                               {"rows", SIDE},
                               {"spacing_m", 2.0},
                               {"heights_m", std::move(rows)}});
    }();
    return value;
}

const std::string& document_text() {
    // Each benchmark fetches its shared input before its timed loop, so this one-time encoding is
    // not counted in a measurement.
    static const std::string text = veldrane::contracts::json_bytes(document());
    return text;
}

// The same numbers' texts, one after another with a comma between them.
const std::string& number_texts() {
    static const std::string text = [] {
        std::string out;
        // The document holds the same numbers plus brackets and keys, so its length serves as the
        // capacity and spares repeated growth.
        out.reserve(document_text().size());
        for (double h : heights()) {
            out += veldrane::contracts::float_text(h);
            // The last number gets a comma too, which lets the fast_float loop skip one character
            // after every number without a special case.
            out += ',';
        }
        return out;
    }();
    return text;
}

void set_counters(benchmark::State& state, std::size_t bytes) {
    // bytes is the text size of one iteration, not a running total.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // Inverting the rate gives seconds per number, shown with an SI prefix: an iteration of 1.6 s
    // over 16 million numbers reads as 100n.
    state.counters["ns_per_number"] =
        benchmark::Counter(NUMBERS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeHeightfield(benchmark::State& state) {
    const std::string& text = document_text();
    std::size_t held_bytes = 0;
    for (auto _ : state) {
        Json value = veldrane::contracts::decode_json(text, "heightfield");
        // Measuring the tree and freeing it are kept off the clock.
        state.PauseTiming();
        // Memory the parsed value holds for its numbers: the rows' buffers and the rows themselves.
        const JsonArray& rows = value.at("heights_m").as_array();
        // Capacity rather than size, so slack left by growing the arrays is counted as well.
        held_bytes = rows.capacity() * sizeof(Json);
        for (const Json& row : rows) held_bytes += row.as_array().capacity() * sizeof(Json) + sizeof(JsonArray);
        benchmark::DoNotOptimize(value);
        // The tree must be released before timing resumes; otherwise its destruction at the end of
        // the scope would count as parsing.
        value = Json();
        state.ResumeTiming();
    }
    set_counters(state, text.size());
    state.counters["bytes_per_number"] = static_cast<double>(held_bytes) / NUMBERS;
}

void BM_FastFloatBaseline(benchmark::State& state) {
    const std::string& text = number_texts();
    for (auto _ : state) {
        double sum = 0;
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            double value;
            // ptr is just past the number and the extra 1 steps over the comma. With "1.5,2.5," p
            // goes from 0 to 4 to 8, exactly the end.
            p = fast_float::from_chars(p, end, value).ptr + 1;
            // The sum uses every value, so the compiler cannot drop the conversions.
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    set_counters(state, text.size());
}

void BM_EncodeHeightfield(benchmark::State& state) {
    const Json& value = document();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The string is created and destroyed inside the loop, so its allocation and release are
        // part of the encoding time.
        std::string text = veldrane::contracts::json_bytes(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    set_counters(state, bytes);
}

// The heights written one after another, comma-separated, by `write` (a float-to-text
// function returning the end of what it wrote): the conversion alone, without the tree.
template <typename Write>
void write_heights(benchmark::State& state, Write write) {
    const std::vector<double>& values = heights();
    // Room for 25 characters and a comma per number. There is no bounds check in the loop, so a
    // write that averages more than 25 characters would run past the end.
    std::string buffer(values.size() * 26, '\0');
    std::size_t bytes = 0;
    for (auto _ : state) {
        char* out = buffer.data();
        for (double h : values) {
            out = write(out, h);
            *out++ = ',';
        }
        bytes = static_cast<std::size_t>(out - buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    set_counters(state, bytes);
}

void BM_ToCharsBaseline(benchmark::State& state) {
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the limit of 25 is enough.
    write_heights(state, [](char* out, double h) { return std::to_chars(out, out + 25, h).ptr; });
}

// The writer's own float text in the same loop.
void BM_FloatTextLoop(benchmark::State& state) { write_heights(state, veldrane::contracts::write_float_text); }

// Three iterations are fixed for all five benchmarks, since each one already covers 16 million
// numbers.
BENCHMARK(BM_DecodeHeightfield)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FastFloatBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeHeightfield)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ToCharsBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloatTextLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Validating a heightfield-shaped document (4000 rows of 4000 floats) against a realistic
// heightfield schema, side by side with the strict parse of the same document.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema/registry.hpp"
#include "contracts/schema/validator.hpp"

namespace {

using namespace veldrane::contracts;

// Times three passes over one document held in memory: the strict parse of its text, the yes-or-no
// schema check and the search for a first error. The document, its text and the validator are each
// built once, on first use, and shared by the benchmarks that need them. Each benchmark fetches
// its inputs before its loop, so that building them stays out of the timing.
constexpr int SIDE = 4000;

const Json& document() {
    static const Json value = [] {
        // The fixed seed gives the same heights on every run with the same standard library, so
        // that timings of different runs can be compared.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> height_m(-120.0, 2400.0);
        JsonArray rows;
        rows.reserve(SIDE);
        for (int z = 0; z < SIDE; ++z) {
            JsonArray row;
            row.reserve(SIDE);
            for (int x = 0; x < SIDE; ++x) row.emplace_back(height_m(random));
            rows.emplace_back(std::move(row));
        }
        // These are exactly the eight members the schema requires. It forbids additional ones, so
        // a member added here needs an entry there too. Both counts come from SIDE and so agree
        // with the array.
        return Json(JsonObject{{"schema_version", 1},
                               {"patch_id", "map-0-0"},
                               {"kind", "source"},
                               {"columns", SIDE},
                               {"rows", SIDE},
                               {"spacing_m", 2.0},
                               {"origin_m", Json(JsonObject{{"x", 0}, {"z", 0}})},
                               {"heights_m", std::move(rows)}});
    }();
    return value;
}

// Written from document(), which the first call builds if need be, so the text parsed and the
// value validated hold the same content.
const std::string& document_text() {
    static const std::string text = json_bytes(document());
    return text;
}

const SchemaValidator& heightfield_validator() {
    // Constructed before the validator and therefore destroyed after it, so the registry is there
    // for the validator's whole life.
    static const SchemaRegistry registry = [] {
        SchemaRegistry r;
        add_draft_2020_12(r, std::filesystem::path(VELDRANE_SOURCE_DIR) / "schemas" / "meta");
        return r;
    }();
    // The root only refers to terrain, whose origin_m refers to point, so local references are
    // part of the measured work. The nested items ask for a number at each of 4000 x 4000 = 16
    // million places.
    static const SchemaValidator validator(decode_json(R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "$defs": {
          "point": {"type": "object", "required": ["x", "z"], "additionalProperties": false,
                    "properties": {"x": {"type": "number"}, "z": {"type": "number"}}},
          "terrain": {
            "type": "object",
            "required": ["schema_version", "patch_id", "kind", "columns", "rows", "spacing_m", "origin_m", "heights_m"],
            "additionalProperties": false,
            "properties": {
              "schema_version": {"type": "integer", "enum": [1, 2]},
              "patch_id": {"type": "string", "pattern": "^(map|strip|corner)-[0-9]+-[0-9]+$"},
              "kind": {"enum": ["source", "transition", "corner"]},
              "columns": {"type": "integer", "minimum": 2},
              "rows": {"type": "integer", "minimum": 2},
              "spacing_m": {"type": "number", "exclusiveMinimum": 0},
              "origin_m": {"$ref": "#/$defs/point"},
              "heights_m": {"type": "array", "minItems": 2,
                            "items": {"type": "array", "minItems": 2, "items": {"type": "number"}}}
            }
          }
        },
        "$ref": "#/$defs/terrain"})",
                                                       "heightfield schema"),
                                           registry, "heightfield schema");
    return validator;
}

void BM_DecodeHeightfield(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) benchmark::DoNotOptimize(decode_json(text, "terrain/map-0-0.json"));
    // The total over the whole loop: 3 iterations count the text's size three times, and the
    // library derives the byte rate from that.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ValidateHeightfield(benchmark::State& state) {
    const Json& value = document();
    const SchemaValidator& validator = heightfield_validator();
    for (auto _ : state) benchmark::DoNotOptimize(validator.is_valid(value));
}

// The catalogue's path: the first error, when there is none.
void BM_FirstErrorHeightfield(benchmark::State& state) {
    const Json& value = document();
    const SchemaValidator& validator = heightfield_validator();
    for (auto _ : state) benchmark::DoNotOptimize(validator.first_error(value));
}

// A fixed count keeps the library from choosing its own number of repetitions for such long
// passes.
BENCHMARK(BM_DecodeHeightfield)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ValidateHeightfield)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstErrorHeightfield)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

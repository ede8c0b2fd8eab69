// load_bundle of a bundle near the size limits (a 4000 x 4000 heightmap of smooth terrain,
// runtime scenery of 100,000 entities), split into its stages and set beside the bare
// libraries doing the work no loader can avoid: inflating members, decoding the PNG,
// parsing the JSON. Ends with the two ratios the loader is held to and its peak memory,
// measured in a fresh process. Run: build/bench/bundle_bench
#include <benchmark/benchmark.h>
#include <spng.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "bundle/archive.hpp"
#include "bundle/bundle.hpp"
#include "bundle/scenery.hpp"
#include "bundle/terrain.hpp"
#include "contracts/digest.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/bundle_fixture.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veldrane;
using contracts::Json;

// Each benchmark times one stage over the same large bundle, which large_bundle() builds on first
// use and keeps until exit. RecordingReporter stores each result under the benchmark's name, and
// main divides those CPU times into ratios. main also plays a second role: given a child mode it
// does one load or none, prints its own peak memory and returns. The parent starts itself in both
// modes after the benchmarks, while the scratch directory that holds the bundle file still exists.
constexpr std::int64_t POINTS = 4000;
constexpr std::size_t ENTITIES = 100000;

struct Member {
    std::string name;
    std::string data;
    // Raw deflate data: BM_BareInflate inflates each member without consulting a compression
    // method.
    std::string compressed;
};

// Built once: the bundle file and each member's bytes, compressed as the file holds them.
struct LargeBundle {
    test_support::ScratchDirectory directory;
    fs::path path;
    std::vector<Member> members;
    Json metadata;  // validated: counts are integers

    LargeBundle() {
        // Must come before validate_metadata below, which checks against a schema. Benchmarks that
        // call large_bundle() first get the setting from here; the --load-once child never builds
        // this object and sets it itself.
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
        test_support::BundleOptions options;
        options.shape.points_x = POINTS;
        options.shape.points_z = POINTS;
        // Asks for 99,994 extra entities, leaving six of the 100,000 to the fixture itself.
        options.extra_entities = ENTITIES - 6;
        options.imported_objects = 1000;
        const test_support::BundleFixture fixture = test_support::valid_bundle(options);
        const auto entries = fixture.entries();
        // Each member is compressed here apart from write_zip, so the inflate benchmark can work
        // from memory without parsing an archive.
        for (const auto& entry : entries)
            members.push_back({entry.name, entry.data, test_support::compress_member(entry.data, entry.method)});
        path = directory / "large.zip";
        test_support::write_zip(path, entries);
        metadata = fixture.metadata;
        // Changes the metadata in place, so BM_HeightmapStep can pass decode_heightmap the checked
        // form without timing the check.
        bundle::validate_metadata(metadata);
    }

    // Linear search by exact name. The reference points into members, so it lasts as long as the
    // bundle; an unknown name throws instead of giving an empty string to a benchmark.
    const std::string& data(std::string_view name) const {
        for (const auto& member : members)
            if (member.name == name) return member.data;
        throw std::logic_error("no member " + std::string(name));
    }
};

const LargeBundle& large_bundle() {
    // Callers fetch the bundle before their timing loop, so the costly construction stays out of
    // the measurements whichever benchmark runs first.
    static const LargeBundle bundle;
    return bundle;
}

void BM_LoadBundle(benchmark::State& state) {
    const auto& large = large_bundle();
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so the time includes releasing its
        // memory.
        bundle::Bundle loaded = bundle::load_bundle(test_support::bundle_entry("large.zip"), large.directory.path());
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_ArchiveReading(benchmark::State& state) {
    const auto& large = large_bundle();
    for (auto _ : state) {
        // Opened anew in each iteration, so the cost of opening the archive counts along with
        // reading its members.
        bundle::Archive archive(large.path, "large.zip");
        for (std::size_t i = 0; i < archive.members().size(); ++i) benchmark::DoNotOptimize(archive.read(i));
    }
}

void BM_BareInflate(benchmark::State& state) {
    const auto& large = large_bundle();
    for (auto _ : state) {
        for (const auto& member : large.members) {
            // Left uninitialized, so that zeroing a buffer inflate is about to fill is not charged
            // to the floor.
            auto out = std::make_unique_for_overwrite<char[]>(member.data.size());
            z_stream stream{};
            // Negative window bits select raw deflate with a 32 KiB window and no zlib header or
            // checksum, the form zip members have.
            inflateInit2(&stream, -15);
            // zlib declares next_in without const by default; inflate only reads from it.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.compressed.data()));
            stream.avail_in = static_cast<uInt>(member.compressed.size());
            stream.next_out = reinterpret_cast<Bytef*>(out.get());
            stream.avail_out = static_cast<uInt>(member.data.size());
            // The output buffer has exactly the member's uncompressed size, so a single Z_FINISH
            // call must reach the end of the stream. Any other result means the data and the size
            // disagree.
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
            inflateEnd(&stream);
            benchmark::DoNotOptimize(out.get());
        }
    }
}

void BM_HeightmapStep(benchmark::State& state) {
    const auto& large = large_bundle();
    const std::string& png = large.data("heightmap.png");
    for (auto _ : state) benchmark::DoNotOptimize(bundle::decode_heightmap(png, large.metadata));
}

void BM_BarePngDecode(benchmark::State& state) {
    const std::string& png = large_bundle().data("heightmap.png");
    for (auto _ : state) {
        spng_ctx* context = spng_ctx_new(0);
        spng_set_png_buffer(context, png.data(), png.size());
        std::size_t size = 0;
        // The size is in bytes: 4000 x 4000 samples of 2 bytes give 32,000,000, hence 16,000,000
        // elements in the vector below. SPNG_FMT_PNG keeps the image's own sample format, with
        // 16-bit values in host byte order.
        spng_decoded_image_size(context, SPNG_FMT_PNG, &size);
        std::vector<std::uint16_t> samples(size / 2);
        if (spng_decode_image(context, samples.data(), size, SPNG_FMT_PNG, 0) != 0) state.SkipWithError("spng");
        spng_ctx_free(context);
        benchmark::DoNotOptimize(samples.data());
    }
}

void BM_JsonDecoding(benchmark::State& state) {
    const auto& large = large_bundle();
    for (auto _ : state)
        for (const auto& member : large.members)
            if (member.name.ends_with(".json")) benchmark::DoNotOptimize(contracts::decode_json(member.data, member.name));
}

void BM_SchemaValidation(benchmark::State& state) {
    const auto& large = large_bundle();
    // Pairs each member with the definition that describes it; the names can differ, as
    // terrain.json is checked against "metadata". The second part is appended to the schema file
    // name after the #.
    const std::pair<const char*, const char*> documents[] = {
        {"bundle_manifest.json", "manifest"}, {"runtime.json", "runtime"}, {"terrain.json", "metadata"},
        {"vegetation.json", "vegetation"},    {"catalog.json", "catalog"}};
    // Parsed before the timing loop, so that only validation is measured.
    std::vector<std::pair<Json, std::string>> parsed;
    for (const auto& [member, schema] : documents)
        parsed.emplace_back(contracts::decode_json(large.data(member), member),
                            std::string("source-v1.schema.json#") + schema);
    for (auto _ : state)
        for (const auto& [document, schema] : parsed) contracts::validate_schema(document, schema, "document");
}

// validate_scenery and validate_metadata, each with its own schema check.
void BM_SceneryChecks(benchmark::State& state) {
    const auto& large = large_bundle();
    const Json runtime = contracts::decode_json(large.data("runtime.json"), "runtime");
    const Json vegetation = contracts::decode_json(large.data("vegetation.json"), "vegetation");
    const Json raw_metadata = contracts::decode_json(large.data("terrain.json"), "metadata");
    for (auto _ : state) {
        // validate_metadata modifies its argument, so each iteration starts from a fresh copy of
        // the unvalidated document. The copy is part of the measured time.
        Json metadata = raw_metadata;
        bundle::validate_metadata(metadata);
        // Runs after validate_metadata because it takes the metadata in its validated form.
        benchmark::DoNotOptimize(bundle::validate_scenery(runtime, metadata, &vegetation));
    }
}

// The digests the provenance record needs: every member's bytes and the file itself.
void BM_Digests(benchmark::State& state) {
    const auto& large = large_bundle();
    for (auto _ : state) {
        for (const auto& member : large.members) benchmark::DoNotOptimize(contracts::sha256(member.data));
        benchmark::DoNotOptimize(contracts::file_sha256(large.path));
    }
}

// A fixed iteration count makes the library append "/iterations:3" to the name, and main looks
// results up by that full name. Changing the count here means changing the keys there. The unit
// matters too: the reporter stores times in it, and main prints them as ms.
BENCHMARK(BM_LoadBundle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArchiveReading)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HeightmapStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BarePngDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JsonDecoding)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SchemaValidation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SceneryChecks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Digests)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each benchmark's time per iteration for the closing ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // CPU time: the machine is shared, and the work is single-threaded.
        for (const Run& run : runs) milliseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
        // The base class still prints the usual console table; without this call the results would
        // only be recorded.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> milliseconds;
};

// This process's peak resident memory in KiB (VmHWM: since exec, unlike ru_maxrss,
// which a child inherits from the parent it was forked from).
long own_peak_kib() {
    // If the file cannot be opened or has no VmHWM line, the result stays -1.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    if (status) std::fclose(status);
    return kib;
}

// Peak resident memory (KiB) of a fresh process of this program running mode.
long peak_kib(const char* mode, const fs::path& directory) {
    const std::string command = fs::read_symlink("/proc/self/exe").string() + " " + mode + " " + directory.string();
    // The child's standard output carries just the number that main prints in its child modes.
    // pclose then waits for the child to finish.
    std::FILE* child = popen(command.c_str(), "r");
    long kib = -1;
    if (child && std::fscanf(child, "%ld", &kib) != 1) kib = -1;
    if (child) pclose(child);
    return kib;
}

}  // namespace

// The child modes are handled before benchmark::Initialize, so a child neither builds the large
// bundle nor runs a benchmark, either of which would raise its peak.
int main(int argc, char** argv) {
    // Child modes for the memory measurement: one load, or nothing (the baseline).
    if (argc == 3 && std::strcmp(argv[1], "--load-once") == 0) {
        contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
        // The loaded bundle is discarded at once, but VmHWM is a high-water mark, so reading it
        // afterwards still gives the peak during the load.
        bundle::load_bundle(test_support::bundle_entry("large.zip"), argv[2]);
        std::printf("%ld\n", own_peak_kib());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--idle") == 0) {
        std::printf("%ld\n", own_peak_kib());
        return 0;
    }

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& ms = reporter.milliseconds;
    // A benchmark filter that leaves out either of these two skips the ratios; the member sizes
    // and memory figures below are still printed.
    if (ms.count("BM_LoadBundle/iterations:3") && ms.count("BM_BarePngDecode/iterations:3")) {
        const double heightmap = ms["BM_HeightmapStep/iterations:3"] / ms["BM_BarePngDecode/iterations:3"];
        const double unavoidable = ms["BM_BareInflate/iterations:3"] + ms["BM_BarePngDecode/iterations:3"] +
                                   ms["BM_JsonDecoding/iterations:3"];
        std::printf("CPU time, heightmap step / bare PNG decode: %.2fx (goal <= 1.3x)\n", heightmap);
        const double load = ms["BM_LoadBundle/iterations:3"];
        const double digests = ms["BM_Digests/iterations:3"];
        std::printf("CPU time, whole load / (inflate + PNG decode + JSON parse) = %.0f / %.0f ms: %.2fx (goal <= 2x)\n",
                    load, unavoidable, load / unavoidable);
        // Adds the digests to the divisor only. For example, a 600 ms load over 400 ms of
        // unavoidable work is 1.50x, and with 100 ms of digests it becomes 600 / 500, or 1.20x.
        std::printf("  the same with the SHA-256 digests that provenance requires counted as unavoidable: %.2fx\n",
                    load / (unavoidable + digests));
    }
    const auto& large = large_bundle();
    for (const auto& member : large.members)
        std::printf("member %s: %.1f MiB, deflated %.1f MiB\n", member.name.c_str(), member.data.size() / 1048576.0,
                    member.compressed.size() / 1048576.0);
    // The idle child shows what the program occupies before any load, so the gap between the two
    // figures is what the load adds.
    const long idle = peak_kib("--idle", large.directory.path());
    const long load = peak_kib("--load-once", large.directory.path());
    std::printf("bundle file: %.1f MiB; peak resident memory of one load: %.1f MiB (process baseline %.1f MiB)\n",
                static_cast<double>(fs::file_size(large.path)) / 1048576.0, load / 1024.0, idle / 1024.0);
    return 0;
}

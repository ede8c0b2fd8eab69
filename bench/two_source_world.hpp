// The benchmarks' package of two sources side by side (the test fixture's terrain at
// `points` by `points` samples, a 100 m transition), compiled once under a data directory and
// kept there for the next run.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "contracts/schema_catalog.hpp"
#include "support/bundle_fixture.hpp"

namespace veldrane::bench {

inline std::filesystem::path two_source_package(const std::filesystem::path& data, std::int64_t points) {
    const std::filesystem::path package = data / "package";
    if (std::filesystem::exists(package / "world.json")) return package;
    std::printf("making the two-source world under %s\n", data.c_str());
    std::filesystem::remove_all(package);  // a package left incomplete
    std::filesystem::create_directories(data);
    test_support::BundleOptions options;
    options.shape.points_x = options.shape.points_z = points;
    const test_support::BundleFixture bundle = test_support::valid_bundle(options);
    bundle.write(data / "west.zip");
    bundle.write(data / "east.zip");
    contracts::write_file(data / "layout.json",
                          R"({"schema_version": 1, "name": "Budget", "transition_width_m": 100, "bundles": [)"
                          R"({"id": "west", "path": "west.zip", "row": 0, "column": 0},)"
                          R"({"id": "east", "path": "east.zip", "row": 0, "column": 1}]})");
    contracts::set_schema_directory(VELDRANE_SOURCE_DIR "/schemas");
    const auto start = std::chrono::steady_clock::now();
    compiler::compile_world(data / "layout.json", package);
    std::printf("compiled the package in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return package;
}

}  // namespace veldrane::bench

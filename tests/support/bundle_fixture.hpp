// Source bundles for tests: a valid bundle of a chosen terrain, spacing, compression and
// optional members, held as editable documents and written as editable archive entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/json.hpp"
#include "support/source_documents.hpp"
#include "support/zip_writer.hpp"

namespace veldrane::test_support {

struct BundleOptions {
    test_support::TerrainShape shape;
    std::uint16_t method = 8;  // of every member
    bool vegetation = true;
    bool catalog = true;
    // Runtime scenery entities beyond the minimal six, spread over the collections in turn.
    std::size_t extra_entities = 0;
    int imported_objects = 2;
};

struct BundleFixture {
    std::uint16_t method = 8;
    contracts::Json manifest;
    contracts::Json runtime;
    contracts::Json metadata;
    contracts::Json vegetation;  // null: no member written
    contracts::Json catalog;     // null: no member written
    std::vector<std::uint16_t> samples;  // row by row from the north edge
    std::uint32_t points_x = 0;
    std::uint32_t points_z = 0;

    // The manifest, then each document under the member name the valid manifest gives it,
    // whatever the manifest now says.
    std::vector<ZipEntry> entries() const;
    std::string heightmap_png() const;
    void write(const std::filesystem::path& path) const;
};

BundleFixture valid_bundle(const BundleOptions& options = {});
// Gentle hills over the whole sample range, deterministic for a given shape.
std::vector<std::uint16_t> smooth_terrain(std::uint32_t points_x, std::uint32_t points_z);
// A loaded layout's bundle entry.
contracts::Json bundle_entry(const std::string& path, const std::string& id = "src", std::int64_t row = 0,
                             std::int64_t column = 0);

}  // namespace veldrane::test_support

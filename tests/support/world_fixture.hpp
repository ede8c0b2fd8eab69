// Small worlds for tests: a layout file and its bundles written into a directory, each
// bundle a valid fixture that a test may amend before it is written.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "contracts/json.hpp"
#include "support/bundle_fixture.hpp"

namespace veldrane::test_support {

struct WorldOptions {
    int rows = 1;
    int columns = 1;
    int version = 1;
    contracts::Json sea_level_policy;  // version 2 only; null leaves the member out
    contracts::Json transition_width_m = 4;
    contracts::Json steep_slope_degrees;  // null leaves the member out
    BundleOptions bundle;
    // Called for every bundle before it is written; ids are "r{row}c{column}".
    std::function<void(BundleFixture&, int row, int column)> amend;
};

// Writes "bundles/r{row}c{column}.zip" and "layout.json" into the directory and returns the
// layout's path.
std::filesystem::path write_world(const std::filesystem::path& directory, const WorldOptions& options);

// The bundle identifier of a layout cell: "r{row}c{column}".
std::string cell_id(int row, int column);

}  // namespace veldrane::test_support

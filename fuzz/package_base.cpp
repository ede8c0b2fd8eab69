/*
 * Writes two fixture archives and a layout into a directory, compiles them into a package, and
 * lists that package's files in a repeatable order for the seed writer to index.
 */
#include "package_base.hpp"

#include <algorithm>

#include "compiler/compile_world.hpp"
#include "contracts/files.hpp"
#include "support/bundle_fixture.hpp"

namespace veldrane::fuzz {

namespace fs = std::filesystem;

fs::path compile_base_package(const fs::path& directory) {
    fs::create_directories(directory);
    test_support::valid_bundle().write(directory / "west.zip");
    test_support::valid_bundle().write(directory / "east.zip");
    // The bundle paths are relative, so they must match the archive names written beside the
    // layout.
    contracts::write_file(directory / "layout.json",
                          R"({"schema_version": 2, "name": "Fuzz world", "transition_width_m": 4,
                              "sea_level_policy": {"mode": "normalize", "target_sea_level_m": 5},
                              "bundles": [{"id": "west", "path": "west.zip", "row": 0, "column": 0},
                                          {"id": "east", "path": "east.zip", "row": 0, "column": 1}]})");
    compiler::compile_world(directory / "layout.json", directory / "package");
    return directory / "package";
}

std::vector<std::string> package_files(const fs::path& package) {
    std::vector<std::string> files;
    // Generic form keeps forward slashes, which callers matching prefixes such as "terrain/" rely
    // on.
    for (const auto& entry : fs::recursive_directory_iterator(package))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), package).generic_string());
    // Directory iteration order is unspecified; without sorting, a seed's leading index byte could
    // pick another file.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace veldrane::fuzz

// GDAL's command-line tools for the export tests: found on the PATH (tools/run-tests.sh
// installs Debian's gdal-bin), and run without auxiliary files beside what they read.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace veldrane::exporter::testing {

// The program's path on the PATH, or an empty path.
inline std::filesystem::path find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');)
        if (!directory.empty() && ::access((std::filesystem::path(directory) / program).c_str(), X_OK) == 0)
            return std::filesystem::path(directory) / program;
    return {};
}

inline constexpr char GDAL_MISSING[] = "gdalinfo is not installed (Debian gdal-bin; tools/run-tests.sh installs it)";

}  // namespace veldrane::exporter::testing

// The staging directory: a private directory beside the output where the package is built,
// removed on every path out unless it has been published onto the output name.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace veldrane::compiler {

class StagingDirectory {
public:
    // Creates ".{output name}-stage-{random}" in the output's parent, mode 0700; the parent
    // and its missing ancestors are created first.
    explicit StagingDirectory(const std::filesystem::path& output);
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Flushes the given files (relative to the stage) and the stage's directories to disk,
    // creates the output directory (which fails if anything has appeared there), renames the
    // stage onto it and flushes the parent, so a published package survives a power loss.
    void publish(const std::vector<std::filesystem::path>& files);

private:
    std::filesystem::path output_;
    std::filesystem::path path_;
    bool published_ = false;
};

}  // namespace veldrane::compiler

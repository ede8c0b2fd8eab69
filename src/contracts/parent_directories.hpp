// The directories above a new output that a command creates for it: made as `mkdir -p`
// makes them, and removed again, and only those, unless the output was published.
#pragma once

#include <filesystem>
#include <vector>

namespace veldrane::contracts {

class ParentDirectories {
public:
    // Creates `directory` and its missing ancestors with the mode mkdir gives under the
    // umask; existing ones are fine. A failure removes what was made and is a file-system
    // error naming the directory that could not be made.
    explicit ParentDirectories(const std::filesystem::path& directory);
    // Removes the directories this object made, deepest first, each only if it is empty by
    // then; needs no heap memory.
    ~ParentDirectories();
    ParentDirectories(const ParentDirectories&) = delete;
    ParentDirectories& operator=(const ParentDirectories&) = delete;

    // The output is published: the directories stay.
    void keep() { kept_ = true; }

private:
    void remove_made() noexcept;
    std::vector<std::filesystem::path> made_;  // outermost first
    bool kept_ = false;
};

}  // namespace veldrane::contracts

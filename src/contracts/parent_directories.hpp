// The directories above a new output that a command creates for it: made as `mkdir -p`
// makes them, and removed again, and only those, unless the output was published.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "contracts/files.hpp"

namespace veldrane::contracts {

class ParentDirectories {
public:
    // Creates `directory` and its missing ancestors with the mode mkdir gives under the
    // umask; existing ones are fine. Each is made and opened relative to the one above, so
    // the directory held open at the end is the one made, whatever is renamed meanwhile. A
    // failure removes what was made and is a file-system error naming the directory that
    // could not be made.
    explicit ParentDirectories(const std::filesystem::path& directory);
    // Removes the directories this object made, deepest first, each only if it is empty by
    // then; needs no heap memory.
    ~ParentDirectories();
    ParentDirectories(const ParentDirectories&) = delete;
    ParentDirectories& operator=(const ParentDirectories&) = delete;

    // `directory`, open.
    int descriptor() const { return levels_.back().get(); }

    // The output is published: the directories stay.
    void keep() { kept_ = true; }

private:
    void remove_made() noexcept;
    // The nearest directory that existed, then each one made or found on the way down.
    std::vector<FileDescriptor> levels_;
    std::vector<std::string> made_;  // the names of levels_[1...] that this object made, or ""
    bool kept_ = false;
};

}  // namespace veldrane::contracts

// Parent directories of an output, created top down and remembered, so that a failed command
// takes away what it added to the tree and nothing that was there before or made by others
// meanwhile (rmdir refuses a directory that is not empty).
#include "contracts/parent_directories.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "contracts/files.hpp"

namespace veldrane::contracts {

namespace fs = std::filesystem;

ParentDirectories::ParentDirectories(const fs::path& directory) {
    std::vector<fs::path> missing;  // innermost first
    struct stat status {};
    for (fs::path up = directory; !up.empty() && ::stat(up.c_str(), &status) != 0 && errno == ENOENT;
         up = up.parent_path()) {
        missing.push_back(up);
        if (up == up.root_path()) break;
    }
    made_.reserve(missing.size());
    try {
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0777) == 0) {
                made_.push_back(*it);
                continue;
            }
            const int error = errno;
            // Made by someone else meanwhile: theirs, and fine as long as it is a directory.
            if (error == EEXIST && ::stat(it->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
            throw_file_error(error, *it);
        }
    } catch (...) {
        remove_made();
        throw;
    }
}

ParentDirectories::~ParentDirectories() {
    if (!kept_) remove_made();
}

void ParentDirectories::remove_made() noexcept {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    made_.clear();
}

}  // namespace veldrane::contracts

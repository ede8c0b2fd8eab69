// Parent directories of an output, created top down and remembered, so that a failed command
// takes away what it added to the tree and nothing that was there before or made by others
// meanwhile (rmdir refuses a directory that is not empty).
#include "contracts/parent_directories.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace veldrane::contracts {

namespace fs = std::filesystem;

ParentDirectories::ParentDirectories(const fs::path& directory) {
    std::vector<fs::path> missing;  // innermost first
    struct stat status {};
    fs::path existing = directory;
    for (; !existing.empty() && ::stat(existing.c_str(), &status) != 0 && errno == ENOENT;
         existing = existing.parent_path()) {
        missing.push_back(existing);
        if (existing == existing.root_path()) break;
    }
    levels_.reserve(missing.size() + 1);
    made_.reserve(missing.size());
    levels_.push_back(open_directory(existing));
    try {
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            const std::string name = it->filename().string();
            const int above = levels_.back().get();
            const bool made = ::mkdirat(above, name.c_str(), 0777) == 0;
            // Made by someone else meanwhile: theirs, and fine as long as it is a directory.
            if (!made && errno != EEXIST) throw_creation_error(errno, "directory " + it->string());
            FileDescriptor level(::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0)));
            const int error = errno;
            made_.push_back(made ? name : std::string());
            if (level.get() < 0) throw_file_error(error, *it);
            levels_.push_back(std::move(level));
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
    // made_[i] is the name of levels_[i + 1] in levels_[i].
    for (std::size_t i = made_.size(); i-- > 0;)
        if (!made_[i].empty()) ::unlinkat(levels_[i].get(), made_[i].c_str(), AT_REMOVEDIR);
    made_.clear();
}

}  // namespace veldrane::contracts

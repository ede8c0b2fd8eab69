// Staged publication: the package appears under the output name complete and validated, or
// not at all. Creating the output directory is the claim on the name: if another process
// took it since the compile began, that fails and the other's directory stays untouched.
#include "compiler/staging.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include "contracts/files.hpp"

namespace veldrane::compiler {

namespace fs = std::filesystem;

namespace {

void flush(const fs::path& path, int flags) {
    const contracts::FileDescriptor file(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) contracts::throw_file_error(errno, path);
    if (::fsync(file.get()) != 0) contracts::throw_file_error(errno, path);
}

}  // namespace

StagingDirectory::StagingDirectory(const fs::path& output) : output_(output) {
    const fs::path parent = output.parent_path();
    fs::create_directories(parent);
    // mkdtemp makes the directory with mode 0700 and a unique random suffix.
    std::string pattern = (parent / ("." + output.filename().string() + "-stage-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) contracts::throw_file_error(errno, pattern);
    path_ = pattern;
}

StagingDirectory::~StagingDirectory() {
    if (published_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void StagingDirectory::publish(const std::vector<fs::path>& files) {
    std::set<fs::path> directories{path_};
    for (const fs::path& file : files) {
        flush(path_ / file, 0);
        for (fs::path up = file.parent_path(); !up.empty(); up = up.parent_path()) directories.insert(path_ / up);
    }
    // Deepest first, so each directory's entries are on disk before the entry naming it.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) flush(*it, O_DIRECTORY);

    if (::mkdir(output_.c_str(), 0700) != 0) contracts::throw_file_error(errno, output_);
    if (::rename(path_.c_str(), output_.c_str()) != 0) {
        const int error = errno;
        ::rmdir(output_.c_str());
        contracts::throw_file_error(error, output_);
    }
    published_ = true;
    flush(output_.parent_path(), O_DIRECTORY);
}

}  // namespace veldrane::compiler

// Staged publication: the package appears under the output name complete and validated, or
// not at all. The rename that publishes it refuses to replace anything, so it claims the
// name and publishes in one step: if another process took the name since the compile
// began, the rename fails and the other's output stays untouched. The output's parent and
// the stage are held open and everything is made relative to them, so renaming or swapping a
// directory on the output's path cannot lead a write elsewhere. How a stage of a compile that
// died is told from a live one and from a user's directory: contracts/work_directory.cpp.
#include "compiler/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::compiler {

namespace fs = std::filesystem;

StagingDirectory::StagingDirectory(const fs::path& output) : parents_(output.parent_path()), output_(output) {
    contracts::require(!contracts::inside_work_directory(parents_.descriptor()),
                       [&] { return "Output is inside a staging directory: " + output.string(); });
    // Failures name the parent: the stage's own name is nothing the user chose.
    stage_.emplace(parents_.descriptor(), STAGE_PREFIX, output.parent_path());
    path_ = output.parent_path() / stage_->name();
    contracts::remove_dead_work_directories(parents_.descriptor(), STAGE_PREFIX);
}

// The stage goes first (stage_ is declared after parents_), while the parents are still open.
StagingDirectory::~StagingDirectory() = default;

contracts::FileDescriptor StagingDirectory::create_file(const fs::path& relative) const {
    return contracts::create_file_at(descriptor(), relative, output_ / relative);
}

void StagingDirectory::require_in_place() const {
    contracts::require_still_at(output_.parent_path(), parents_.descriptor());
    contracts::require_still_at(path_, descriptor());
}

void StagingDirectory::publish() {
    require_in_place();
    // One flush of the stage's file system puts every file and directory of the package on
    // disk. A flush per file costs a journal commit each: on a busy disk a world of many small
    // sources, with a thousand files, waited seconds for them. The package writer has started
    // each file's writeback as soon as it was complete.
    if (::syncfs(descriptor()) != 0) contracts::throw_file_error(errno, output_);

    // Private while incomplete; published with the mode any new directory gets.
    if (::fchmod(descriptor(), contracts::mode_under_umask(0777)) != 0) contracts::throw_file_error(errno, output_);
    // Published under the user's name, the directory must never be taken for a stage: the
    // marker goes, on disk, before the rename. A kill in between leaves a complete package
    // under the stage's name, which no compile removes.
    stage_->unmark(output_);
    if (::fsync(descriptor()) != 0) contracts::throw_file_error(errno, output_);
    const std::string target = output_.filename().string();
    const int parent = parents_.descriptor();
    const char* name = stage_->name();
    int error = 0;
    const bool renamed = contracts::take_point_of_no_return([&] {
        if (::renameat2(parent, name, parent, target.c_str(), RENAME_NOREPLACE) == 0) return true;
        error = errno;
        if (error != EINVAL) return false;
        // A file system without the no-replace rename: claim the name by creating the output
        // directory, then rename the stage onto it. Only here can a kill between the two
        // steps leave an empty directory under the output name.
        if (::mkdirat(parent, target.c_str(), 0700) != 0) {
            error = errno;
            return false;
        }
        if (::renameat(parent, name, parent, target.c_str()) == 0) return true;
        error = errno;
        ::unlinkat(parent, target.c_str(), AT_REMOVEDIR);
        return false;
    });
    if (!renamed) contracts::throw_file_error(error, output_);
    stage_->release();
    parents_.keep();
    contracts::flush_published_entry(parent, output_);
}

}  // namespace veldrane::compiler

// Staged publication: the package appears under the output name complete and validated, or
// not at all. The rename that publishes it refuses to replace anything, so it claims the
// name and publishes in one step: if another process took the name since the compile
// began, the rename fails and the other's output stays untouched.
//
// Stages of compiles that died (a kill, a power loss) are removed by the next compile in the
// same directory. Only a stage whose owner provably died is removed: every compile locks its
// stage (flock on the directory) before the stage takes a name of the form STAGE_PREFIX +
// suffix, and holds the lock until it ends, so a stage of that name whose lock can be taken
// has no living owner. Until it is locked a new stage is named ".veldrane-setup-" + suffix,
// which no compile touches.
#include "compiler/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "contracts/interrupt.hpp"
#include "contracts/remove_tree.hpp"

namespace veldrane::compiler {

namespace fs = std::filesystem;

namespace {

constexpr char SETUP_PREFIX[] = ".veldrane-setup-";
constexpr std::size_t SUFFIX_LENGTH = 6;
constexpr int NAME_ATTEMPTS = 100;
constexpr std::string_view SUFFIX_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static_assert(sizeof SETUP_PREFIX == sizeof STAGE_PREFIX, "both names have one length");

// The prefix and a random suffix, written over `name`.
void make_name(char* name, const char* prefix) {
    unsigned char bytes[SUFFIX_LENGTH];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet (early boot): the clock still differs between attempts.
        auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        seed ^= static_cast<unsigned long long>(::getpid()) << 32;
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::strcpy(name, prefix);
    char* suffix = name + std::strlen(prefix);
    for (std::size_t i = 0; i < SUFFIX_LENGTH; ++i) suffix[i] = SUFFIX_CHARACTERS[bytes[i] % SUFFIX_CHARACTERS.size()];
    suffix[SUFFIX_LENGTH] = '\0';
}

bool is_stage_name(std::string_view name) {
    const std::string_view prefix(STAGE_PREFIX);
    if (name.size() != prefix.size() + SUFFIX_LENGTH || !name.starts_with(prefix)) return false;
    return name.substr(prefix.size()).find_first_not_of(SUFFIX_CHARACTERS) == std::string_view::npos;
}

// Makes a stage in the parent and returns its descriptor, locked, with the stage's name in
// `name`. Failures name the parent: the stage's own name is nothing the user chose.
int create_stage(int parent_fd, const fs::path& parent, char* name) {
    char setup[sizeof SETUP_PREFIX + SUFFIX_LENGTH];
    int attempt = 0;
    for (;; ++attempt) {
        make_name(setup, SETUP_PREFIX);
        if (::mkdirat(parent_fd, setup, 0700) == 0) break;
        if (errno != EEXIST || attempt == NAME_ATTEMPTS) contracts::throw_file_error(errno, parent);
    }
    const int fd = ::openat(parent_fd, setup, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    if (fd >= 0) {
        // Where the file system has no locks, no stage in it is ever taken for dead.
        ::flock(fd, LOCK_EX | LOCK_NB);
        for (attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
            std::strcpy(name, STAGE_PREFIX);
            if (attempt == 0) {
                std::strcpy(name + sizeof STAGE_PREFIX - 1, setup + sizeof SETUP_PREFIX - 1);
            } else {
                make_name(name, STAGE_PREFIX);
            }
            if (::renameat2(parent_fd, setup, parent_fd, name, RENAME_NOREPLACE) == 0) return fd;
            error = errno;
            if (error == EINVAL) {
                // A file system without the no-replace rename: look, then rename. Another
                // compile could only interfere by drawing the same random name meanwhile.
                struct stat status {};
                if (::fstatat(parent_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) continue;
                if (::renameat(parent_fd, setup, parent_fd, name) == 0) return fd;
                error = errno;
            }
            if (error != EEXIST) break;
        }
        ::close(fd);
    }
    ::unlinkat(parent_fd, setup, AT_REMOVEDIR);
    contracts::throw_file_error(error, parent);
}

// Removes the stage `name` if its compile has died. A living compile holds the lock, and one
// that has published no longer has its stage under this name.
void remove_if_dead(int parent_fd, const char* name) {
    const contracts::FileDescriptor stage(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (stage.get() < 0 || ::flock(stage.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat held {}, named {};
    if (::fstat(stage.get(), &held) != 0 || ::fstatat(parent_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino || held.st_uid != ::geteuid()) return;
    contracts::remove_tree(parent_fd, name);  // what cannot be removed stays for a later compile
}

// Clearing stale stages is a courtesy: a directory that cannot be listed is left as it is.
void remove_dead_stages(int parent_fd, const char* own_name) {
    const int listing_fd = ::openat(parent_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return;
    }
    std::set<std::string> stages;
    while (const dirent* entry = ::readdir(listing))
        if (is_stage_name(entry->d_name) && std::strcmp(entry->d_name, own_name) != 0) stages.insert(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : stages) remove_if_dead(parent_fd, name.c_str());
}

}  // namespace

StagingDirectory::StagingDirectory(const fs::path& output)
    : parents_(output.parent_path()),
      output_(output),
      parent_(::open(output.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      stage_(parent_.get() >= 0 ? create_stage(parent_.get(), output.parent_path(), name_) : -1) {
    if (parent_.get() < 0) contracts::throw_file_error(errno, output.parent_path());
    try {
        path_ = output.parent_path() / name_;
    } catch (...) {  // the destructor does not run for an object never made
        contracts::remove_tree(parent_.get(), name_);
        throw;
    }
    try {
        remove_dead_stages(parent_.get(), name_);
    } catch (const std::bad_alloc&) {
        // Clearing others' stages is a courtesy; this compile's own work decides about memory.
    }
}

StagingDirectory::~StagingDirectory() {
    // Runs while the lock is still held, so no other compile takes the stage meanwhile.
    if (!published_ && stage_.get() >= 0) contracts::remove_tree(parent_.get(), name_);
}

void StagingDirectory::publish() {
    // One flush of the stage's file system puts every file and directory of the package on
    // disk. A flush per file costs a journal commit each: on a busy disk a world of many small
    // sources, with a thousand files, waited seconds for them. The package writer has started
    // each file's writeback as soon as it was complete.
    if (::syncfs(stage_.get()) != 0) contracts::throw_file_error(errno, output_);

    // Private while incomplete; published with the mode any new directory gets.
    if (::fchmod(stage_.get(), contracts::mode_under_umask(0777)) != 0) contracts::throw_file_error(errno, output_);
    const std::string target = output_.filename().string();
    const int parent = parent_.get();
    int error = 0;
    const bool renamed = contracts::take_point_of_no_return([&] {
        if (::renameat2(parent, name_, parent, target.c_str(), RENAME_NOREPLACE) == 0) return true;
        error = errno;
        if (error != EINVAL) return false;
        // A file system without the no-replace rename: claim the name by creating the output
        // directory, then rename the stage onto it. Only here can a kill between the two
        // steps leave an empty directory under the output name.
        if (::mkdirat(parent, target.c_str(), 0700) != 0) {
            error = errno;
            return false;
        }
        if (::renameat(parent, name_, parent, target.c_str()) == 0) return true;
        error = errno;
        ::unlinkat(parent, target.c_str(), AT_REMOVEDIR);
        return false;
    });
    if (!renamed) contracts::throw_file_error(error, output_);
    published_ = true;
    parents_.keep();
    contracts::flush_published_entry(output_);
}

}  // namespace veldrane::compiler

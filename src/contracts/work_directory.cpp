// Work directories of commands that died (a kill, a power loss) are removed by the next
// command in the same directory, and only those: a work directory is locked (flock) before it
// is marked, and marked before it takes its name, and its command holds the lock until it
// ends, so one that has the name and the marker and whose lock can be taken has no living
// owner. A user's directory with a name that looks alike has no marker; the marker is removed
// before a directory is published under the user's name. Until it is marked, a new work
// directory is named SETUP_PREFIX and a suffix, which no command touches: taking its lock
// even for a moment to look at it could make its own command's lock fail.
#include "contracts/work_directory.hpp"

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
#include <stdexcept>
#include <string>

#include "contracts/error.hpp"
#include "contracts/remove_tree.hpp"

namespace veldrane::contracts {

namespace fs = std::filesystem;

namespace {

constexpr char SETUP_PREFIX[] = ".veldrane-setup-";
constexpr int NAME_ATTEMPTS = 100;
constexpr int MAX_DEPTH = 4096;  // of the directories above an output that are looked at
constexpr std::string_view SUFFIX_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static_assert(sizeof SETUP_PREFIX - 1 <= MAX_WORK_PREFIX);

// The prefix and a random suffix, written over `name`.
void make_name(char* name, std::string_view prefix) {
    unsigned char bytes[WORK_SUFFIX_LENGTH];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet (early boot): the clock still differs between attempts.
        auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        seed ^= static_cast<unsigned long long>(::getpid()) << 32;
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::memcpy(name, prefix.data(), prefix.size());
    char* suffix = name + prefix.size();
    for (std::size_t i = 0; i < WORK_SUFFIX_LENGTH; ++i)
        suffix[i] = SUFFIX_CHARACTERS[bytes[i] % SUFFIX_CHARACTERS.size()];
    suffix[WORK_SUFFIX_LENGTH] = '\0';
}

bool has_work_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + WORK_SUFFIX_LENGTH || !name.starts_with(prefix)) return false;
    return name.substr(prefix.size()).find_first_not_of(SUFFIX_CHARACTERS) == std::string_view::npos;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_marked(int directory_fd) {
    struct stat marker {};
    return ::fstatat(directory_fd, WORK_MARKER, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode) &&
           marker.st_uid == ::geteuid();
}

// Gives the locked, marked directory `setup` its name; false, with errno, when it cannot.
bool take_name(int parent_fd, const char* setup, std::string_view prefix, char* name) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        if (attempt == 0) {
            std::memcpy(name, prefix.data(), prefix.size());
            std::strcpy(name + prefix.size(), setup + sizeof SETUP_PREFIX - 1);
        } else {
            make_name(name, prefix);
        }
        if (::renameat2(parent_fd, setup, parent_fd, name, RENAME_NOREPLACE) == 0) return true;
        if (errno == EINVAL) {
            // A file system without the no-replace rename: look, then rename. Another command
            // could only interfere by drawing the same random name meanwhile.
            struct stat status {};
            if (::fstatat(parent_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) continue;
            if (::renameat(parent_fd, setup, parent_fd, name) == 0) return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void remove_dead(int parent_fd, std::string_view prefix) {
    const int listing_fd = ::openat(parent_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return;
    }
    std::set<std::string> candidates;
    while (const dirent* entry = ::readdir(listing))
        if (has_work_name(entry->d_name, prefix)) candidates.insert(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : candidates) {
        // A live command holds the lock; one that has published no longer has this name.
        const FileDescriptor directory(
            ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (directory.get() < 0 || ::flock(directory.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat held {}, named {};
        if (::fstat(directory.get(), &held) != 0 ||
            ::fstatat(parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(held, named) ||
            held.st_uid != ::geteuid() || !is_marked(directory.get()))
            continue;
        remove_tree(parent_fd, name.c_str());  // what cannot be removed stays for a later run
    }
}


// Makes the work directory and returns its descriptor, locked, with its name in `name`.
int make_work_directory(int parent_fd, std::string_view prefix, const fs::path& shown, char* name) {
    if (prefix.size() > MAX_WORK_PREFIX) throw std::logic_error("work directory prefix too long");
    char setup[MAX_WORK_PREFIX + WORK_SUFFIX_LENGTH + 1];
    for (int attempt = 0;; ++attempt) {
        make_name(setup, SETUP_PREFIX);
        if (::mkdirat(parent_fd, setup, 0700) == 0) break;
        if (errno != EEXIST || attempt == NAME_ATTEMPTS) throw_creation_error(errno, "a directory in " + shown.string());
    }
    FileDescriptor directory(::openat(parent_fd, setup, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool ready = directory.get() >= 0 && ::flock(directory.get(), LOCK_EX | LOCK_NB) == 0;
    if (ready) {
        FileDescriptor marker(
            ::openat(directory.get(), WORK_MARKER, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        ready = marker.get() >= 0 && marker.close_checked() == 0 && take_name(parent_fd, setup, prefix, name);
    }
    if (!ready) {
        const int error = errno;
        remove_tree(parent_fd, setup);
        throw_file_error(error, shown);
    }
    return directory.release();
}

}  // namespace

WorkDirectory::WorkDirectory(int parent_fd, std::string_view prefix, const fs::path& shown)
    : parent_fd_(parent_fd), directory_(make_work_directory(parent_fd, prefix, shown, name_)) {}

WorkDirectory::~WorkDirectory() {
    if (released_ || directory_.get() < 0) return;
    // Renamed away by someone: what now holds the name is not ours.
    struct stat held {}, named {};
    if (::fstat(directory_.get(), &held) != 0 || ::fstatat(parent_fd_, name_, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(held, named))
        return;
    remove_tree(parent_fd_, name_);
}

void WorkDirectory::unmark(const fs::path& shown) {
    if (::unlinkat(directory_.get(), WORK_MARKER, 0) != 0) throw_file_error(errno, shown);
}

void remove_dead_work_directories(int parent_fd, std::string_view prefix) noexcept {
    try {
        remove_dead(parent_fd, prefix);
    } catch (const std::bad_alloc&) {
        // A courtesy: the run's own work decides about memory.
    }
}


bool inside_work_directory(int directory_fd) {
    int current = ::fcntl(directory_fd, F_DUPFD_CLOEXEC, 0);
    for (int depth = 0; current >= 0 && depth < MAX_DEPTH; ++depth) {
        if (is_marked(current)) {
            ::close(current);
            return true;
        }
        const int above = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat here {}, up {};
        const bool at_root =
            above < 0 || ::fstat(current, &here) != 0 || ::fstat(above, &up) != 0 || same_file(here, up);
        ::close(current);
        current = above;
        if (at_root) break;
    }
    if (current >= 0) ::close(current);
    return false;
}

bool inside_work_directory(const fs::path& path) {
    for (fs::path up = path; !up.empty(); up = up.parent_path()) {
        const FileDescriptor directory(::open(up.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() >= 0) return inside_work_directory(directory.get());
        if (up == up.root_path()) break;
    }
    return false;
}

void require_still_at(const fs::path& directory, int directory_fd) {
    struct stat named {}, held {};
    const bool still = ::stat(directory.c_str(), &named) == 0 && ::fstat(directory_fd, &held) == 0 &&
                       same_file(named, held);
    require(still, [&] { return "Output directory moved or replaced while writing: " + directory.string(); });
}

}  // namespace veldrane::contracts

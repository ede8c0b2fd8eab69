// The walk keeps one open descriptor and one name per level. A level is read from its start
// until a whole pass finds it empty: files are unlinked as they are met, and the first
// subdirectory is entered at once; when a subdirectory is gone, its parent is read afresh.
#include "contracts/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veldrane::contracts {
namespace {

struct Level {
    int fd = -1;
    bool found = false;         // the pass under way has met an entry
    char name[NAME_MAX + 1]{};  // this directory's name in the level above
};

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int open_directory(int parent_fd, const char* name) {
    return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Unlinks one entry that is not a directory; false, with errno, for a directory or a failure.
bool unlink_entry(int fd, const dirent64& entry) {
    if (entry.d_type == DT_DIR) {
        errno = EISDIR;
        return false;
    }
    return ::unlinkat(fd, entry.d_name, 0) == 0 || errno == ENOENT;
}

}  // namespace

bool remove_tree(int parent_fd, const char* name) noexcept {
    Level levels[MAX_REMOVAL_DEPTH + 1];
    alignas(dirent64) char entries[4096];
    levels[0].fd = open_directory(parent_fd, name);
    if (levels[0].fd < 0) return errno == ENOENT;

    int depth = 0;
    bool failed = false;
    while (!failed) {
        Level& level = levels[depth];
        const ssize_t got = ::getdents64(level.fd, entries, sizeof entries);
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) {
            if (level.found) {  // read it again: entries may have moved while others went
                level.found = false;
                failed = ::lseek(level.fd, 0, SEEK_SET) != 0;
                continue;
            }
            ::close(level.fd);
            level.fd = -1;
            if (depth == 0) return ::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
            --depth;
            Level& up = levels[depth];
            up.found = false;
            failed = (::unlinkat(up.fd, level.name, AT_REMOVEDIR) != 0 && errno != ENOENT) ||
                     ::lseek(up.fd, 0, SEEK_SET) != 0;
            continue;
        }
        for (ssize_t at = 0; at < got;) {
            const auto& entry = *reinterpret_cast<const dirent64*>(entries + at);
            at += entry.d_reclen;
            if (is_dot_or_dot_dot(entry.d_name)) continue;
            level.found = true;
            if (unlink_entry(level.fd, entry)) continue;
            // Linux gives EISDIR for a directory, POSIX allows EPERM.
            if ((errno != EISDIR && errno != EPERM) || depth == MAX_REMOVAL_DEPTH ||
                std::strlen(entry.d_name) > NAME_MAX) {
                failed = true;
                break;
            }
            Level& down = levels[depth + 1];
            std::strcpy(down.name, entry.d_name);
            down.found = false;
            down.fd = open_directory(level.fd, down.name);
            if (down.fd < 0) {
                failed = true;
                break;
            }
            ++depth;
            break;  // the rest of this buffer is read again when the level is read afresh
        }
    }
    for (int i = depth; i >= 0; --i)
        if (levels[i].fd >= 0) ::close(levels[i].fd);
    return false;
}

}  // namespace veldrane::contracts

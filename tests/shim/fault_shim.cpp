// A library that the tests preload (LD_PRELOAD) into the real executables to make the system
// fail where no real disk or limit can be made to fail on demand. It wraps a few functions and
// is told what to do by the environment:
//   VELDRANE_FAULT_RAISE=SIGNAL@flush   raise SIGNAL as the first flush to disk (fsync or
//                                       syncfs) begins (publication, before the rename)
//   VELDRANE_FAULT_RAISE=SIGNAL@rename  raise SIGNAL as soon as a rename has published a name
//                                       (one that does not begin with ".veldrane-")
//   VELDRANE_FAULT_RAISE=SIGNAL@ACTIVITY  raise SIGNAL the first time the program reaches its
//                                       progress point ACTIVITY ("loading bundle", "writing
//                                       heightfield", "validating file": contracts/progress.hpp)
//   VELDRANE_FAULT_FLUSH=PATH           fsync or syncfs of PATH fails with EIO; "*TEXT"
//                                       matches every path that contains TEXT
//   VELDRANE_FAULT_LOCK=TEXT            flock of a descriptor whose path contains TEXT fails
//                                       with ENOLCK, as on a file system without locks
//   VELDRANE_FAULT_DIGEST=1             every OpenSSL digest call fails
//   VELDRANE_FAULT_MEMORY=1             every allocation fails (not under AddressSanitizer,
//                                       whose allocator comes first)
//   VELDRANE_FAULT_STDOUT=broken-pipe  standard output is a pipe whose reader has gone (as
//                                       under `| head -1` once head has ended), from the start
//   VELDRANE_FAULT_SWAP=FROM>TO         as the first descriptor open on the file TO (a canonical
//                                       path) is closed, rename FROM onto TO: the file is
//                                       replaced once the program has read it
//   VELDRANE_FAULT_MOVE=FROM>TO         as the first write into a file in a compile's stage or
//                                       a new file's temporary begins (a path that holds
//                                       "/.veldrane-stage-" or "/.veldrane-new-"), rename the
//                                       directory FROM to TO
//   VELDRANE_FAULT_MOVE_LINK=TARGET     and then make FROM a symbolic link to TARGET
//   VELDRANE_FAULT_FROM=stage|encode    the digest and memory faults start once a compile's
//                                       stage exists, or once the PNG encoder starts; from the
//                                       start otherwise
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

bool armed_by_event = false;

const char* setting(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

bool armed() {
    return armed_by_event || !setting("VELDRANE_FAULT_FROM");
}

void arm_on(const char* event) {
    const char* from = setting("VELDRANE_FAULT_FROM");
    if (from && strcmp(from, event) == 0) armed_by_event = true;
}

bool memory_fails() {
    static const bool configured = getenv("VELDRANE_FAULT_MEMORY") != nullptr;
    return configured && armed();
}

bool digest_fails() { return setting("VELDRANE_FAULT_DIGEST") && armed(); }

// The signal to raise at `event`, or 0.
int signal_at(const char* event) {
    const char* raise_setting = setting("VELDRANE_FAULT_RAISE");
    if (!raise_setting) return 0;
    const char* at = strchr(raise_setting, '@');
    return at && strcmp(at + 1, event) == 0 ? atoi(raise_setting) : 0;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The path that the descriptor is open on, or false.
bool descriptor_path(int fd, char (&path)[PATH_MAX + 1]) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, PATH_MAX);
    if (length < 0) return false;
    path[length] = '\0';
    return true;
}

// The two paths of a "FROM>TO" setting, or false.
bool path_pair(const char* value, char (&from)[PATH_MAX + 1], char (&to)[PATH_MAX + 1]) {
    const char* arrow = value ? strchr(value, '>') : nullptr;
    if (!arrow || static_cast<size_t>(arrow - value) > PATH_MAX || strlen(arrow + 1) > PATH_MAX) return false;
    memcpy(from, value, static_cast<size_t>(arrow - value));
    from[arrow - value] = '\0';
    strcpy(to, arrow + 1);
    return true;
}

bool flush_fails(int fd) {
    const char* wanted = setting("VELDRANE_FAULT_FLUSH");
    if (!wanted) return false;
    char path[PATH_MAX + 1];
    if (!descriptor_path(fd, path)) return false;
    return wanted[0] == '*' ? strstr(path, wanted + 1) != nullptr : strcmp(path, wanted) == 0;
}

const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// fsync and syncfs: the signal of the first flush, or the injected failure, or the real call.
int flush(const char* name, int fd) {
    static bool raised = false;
    if (!raised) {
        raised = true;
        if (const int signal_number = signal_at("flush")) raise(signal_number);
    }
    if (flush_fails(fd)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int)>(name)(fd);
}

// Runs as the library is loaded, before the program's main.
__attribute__((constructor)) void break_standard_output() {
    const char* wanted = setting("VELDRANE_FAULT_STDOUT");
    if (!wanted || strcmp(wanted, "broken-pipe") != 0) return;
    int ends[2];
    if (pipe(ends) != 0) return;
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    close(ends[0]);
}

}  // namespace

extern "C" {

void veldrane_progress_point(const char* activity, size_t) {
    static bool raised = false;
    if (raised) return;
    if (const int signal_number = signal_at(activity)) {
        raised = true;
        raise(signal_number);
    }
}

int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    static bool swapped = false;
    char from[PATH_MAX + 1], to[PATH_MAX + 1], path[PATH_MAX + 1];
    if (!swapped && path_pair(setting("VELDRANE_FAULT_SWAP"), from, to) && descriptor_path(fd, path) &&
        strcmp(path, to) == 0) {
        swapped = true;
        rename(from, to);
    }
    return real(fd);
}

ssize_t write(int fd, const void* data, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    static bool moved = false;
    char from[PATH_MAX + 1], to[PATH_MAX + 1], path[PATH_MAX + 1];
    if (!moved && path_pair(setting("VELDRANE_FAULT_MOVE"), from, to) && descriptor_path(fd, path) &&
        (strstr(path, "/.veldrane-stage-") || strstr(path, "/.veldrane-new-"))) {
        moved = true;
        rename(from, to);
        if (const char* target = setting("VELDRANE_FAULT_MOVE_LINK")) symlink(target, from);
    }
    return real(fd, data, count);
}

int flock(int fd, int operation) {
    static const auto real = next<int (*)(int, int)>("flock");
    char path[PATH_MAX + 1];
    const char* wanted = setting("VELDRANE_FAULT_LOCK");
    if (wanted && descriptor_path(fd, path) && strstr(path, wanted)) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, operation);
}

int fsync(int fd) { return flush("fsync", fd); }

int syncfs(int fd) { return flush("syncfs", fd); }

int renameat2(int from_fd, const char* from, int to_fd, const char* to, unsigned flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const int result = real(from_fd, from, to_fd, to, flags);
    if (result == 0 && strncmp(base_name(to), ".veldrane-stage-", 16) == 0) arm_on("stage");
    if (result == 0 && strncmp(base_name(to), ".veldrane-", 10) != 0)
        if (const int signal_number = signal_at("rename")) raise(signal_number);
    return result;
}

int spng_encode_image(void* context, const void* image, size_t length, int format, int flags) {
    static const auto real = next<int (*)(void*, const void*, size_t, int, int)>("spng_encode_image");
    arm_on("encode");
    return real(context, image, length, format, flags);
}

int EVP_DigestInit_ex(void* context, const void* type, void* engine) {
    static const auto real = next<int (*)(void*, const void*, void*)>("EVP_DigestInit_ex");
    return digest_fails() ? 0 : real(context, type, engine);
}

int EVP_DigestUpdate(void* context, const void* data, size_t count) {
    static const auto real = next<int (*)(void*, const void*, size_t)>("EVP_DigestUpdate");
    return digest_fails() ? 0 : real(context, data, count);
}

int EVP_Digest(const void* data, size_t count, unsigned char* digest, unsigned* size, const void* type, void* engine) {
    static const auto real = next<int (*)(const void*, size_t, unsigned char*, unsigned*, const void*, void*)>("EVP_Digest");
    return digest_fails() ? 0 : real(data, count, digest, size, type, engine);
}

void* malloc(size_t size) {
    if (memory_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (memory_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    if (memory_fails() && size != 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(pointer, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (memory_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, size_t alignment, size_t size) {
    if (memory_fails()) return ENOMEM;
    void* memory = __libc_memalign(alignment, size);
    if (!memory) return ENOMEM;
    *pointer = memory;
    return 0;
}

}  // extern "C"

// PNG encoding through libspng into memory, and publication through a temporary file: the
// final name is taken by a rename that refuses to replace anything.
#include "preview/png_file.hpp"

#include <fcntl.h>
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"

namespace veldrane::preview {

namespace fs = std::filesystem;

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void check(int status, const char* step) {
    // The encoder only fails on our own misuse: the image is always well formed.
    if (status != 0) throw std::logic_error(std::string("PNG encoder ") + step + ": " + spng_strerror(status));
}

// A file created beside the target and removed again unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target) {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + "-XXXXXX")).string();
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) contracts::throw_file_error(errno, target.parent_path());
        path_ = pattern;
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            contracts::check_interrupt();
            const ssize_t written = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 20));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) contracts::throw_file_error(errno, path_);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        // mkstemp makes the file private; a picture gets the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd_, 0666 & ~mask) != 0) contracts::throw_file_error(errno, path_);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) contracts::throw_file_error(errno, path_);
    }

    // Takes the target name unless something holds it already.
    void publish(const fs::path& target) {
        contracts::check_interrupt();
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) contracts::throw_file_error(errno, target);
            // A file system without the no-replace rename: a hard link refuses an existing name too.
            if (::link(path_.c_str(), target.c_str()) != 0) contracts::throw_file_error(errno, target);
        } else {
            path_.clear();
        }
    }

private:
    int fd_ = -1;
    fs::path path_;
};

}  // namespace

std::string encode_png(const Image& image) {
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) throw std::bad_alloc();
    check(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1), "buffer");
    // One filter and a light deflate level: a third of the default's time for 17% more bytes
    // (bench/preview_bench).
    check(spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH), "filter");
    check(spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 3), "compression level");
    spng_ihdr header{};
    header.width = image.width;
    header.height = image.height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(context.get(), &header), "header");
    check(spng_encode_image(context.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
          "image");
    std::size_t length = 0;
    int status = 0;
    std::unique_ptr<void, decltype(&::free)> buffer(spng_get_png_buffer(context.get(), &length, &status), &::free);
    check(status, "output");
    return std::string(static_cast<const char*>(buffer.get()), length);
}

void publish_new_file(const fs::path& path, std::string_view bytes) {
    TemporaryFile file(path);
    file.write(bytes);
    file.publish(path);
}

}  // namespace veldrane::preview

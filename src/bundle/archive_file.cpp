// Positioned reads of the bundle file, bounded by its size as measured at opening.
#include "bundle/archive_file.hpp"

#include <unistd.h>

#include <cerrno>

#include "bundle/zip_directory.hpp"
#include "contracts/files.hpp"

namespace veldrane::bundle {

ArchiveFile::ArchiveFile(const std::filesystem::path& path)
    : path_(path), file_(contracts::open_regular_file(path, &size_)) {}

std::string ArchiveFile::read(std::uint64_t offset, std::uint64_t length, std::string_view what) const {
    if (offset > size_ || length > size_ - offset) throw ZipFormatError(std::string(what) + " lies outside the file");
    std::string bytes(length, '\0');
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(file_.get(), bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            contracts::throw_file_error(errno, path_);
        }
        // The file shrank after it was measured.
        if (n == 0) throw ZipFormatError(std::string(what) + " lies outside the file");
        done += static_cast<std::uint64_t>(n);
    }
    return bytes;
}

}  // namespace veldrane::bundle

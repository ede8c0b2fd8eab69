// An open bundle file read at explicit offsets, so that the directory parser and the
// decompressor never share a file position. Closed when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "contracts/files.hpp"

namespace veldrane::bundle {

class ArchiveFile {
public:
    // A file that cannot be opened is a file-system error.
    explicit ArchiveFile(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    int descriptor() const { return file_.get(); }
    // length bytes from offset; a range past the end is a ZipFormatError "{what} lies
    // outside the file".
    std::string read(std::uint64_t offset, std::uint64_t length, std::string_view what) const;

private:
    std::filesystem::path path_;
    std::uint64_t size_ = 0;  // set while file_ is opened, so it comes first
    contracts::FileDescriptor file_;
};

}  // namespace veldrane::bundle

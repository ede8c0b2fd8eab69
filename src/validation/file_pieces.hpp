// A package file read front to back in pieces through one kept buffer, every byte hashed once
// in order, for a parser that reads the canonical text without holding the file: no copy of
// a document of megabytes, and each piece still in the processor's cache when it is parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/large_buffer.hpp"

namespace veldrane::validation {

// The file opened as every package file is: regular files only, never blocking.
class PackageFile {
public:
    explicit PackageFile(const std::filesystem::path& path);
    // A regular file already open, named `path` in messages.
    PackageFile(std::filesystem::path path, contracts::FileDescriptor descriptor, std::uint64_t size);

    std::size_t size() const { return static_cast<std::size_t>(size_); }
    const std::filesystem::path& path() const { return path_; }

    // Reads up to count bytes at offset; fewer only at the end of the file.
    std::size_t read_at(char* out, std::size_t count, std::size_t offset) const;
    // The file's bytes up to its size at opening, into `bytes` (a file that shrank meanwhile
    // gives fewer): never more than the size that was checked before the reading.
    void read_whole(std::vector<char, contracts::LargeAllocator<char>>& bytes) const;

private:
    std::filesystem::path path_;
    std::uint64_t size_ = 0;  // at opening; set by the opening, so declared before the descriptor
    contracts::FileDescriptor descriptor_;
};

// The parser's window on the file is [p, end): it moves p on and asks for more with
// ensure_lookahead, which keeps at least `lookahead` + 1 bytes ahead of p while the file lasts.
class FilePieces {
public:
    FilePieces(const PackageFile& file, std::vector<char>& buffer, std::size_t lookahead);

    const char* p = nullptr;
    const char* end = nullptr;

    // The file offset of p.
    std::size_t offset() const { return consumed_ + static_cast<std::size_t>(p - buffer_.data()); }

    void ensure_lookahead() {
        if (static_cast<std::size_t>(end - p) <= lookahead_ && read_ < file_.size()) refill();
    }

    // The SHA-256 of the whole file; what the parser did not need is hashed all the same.
    std::string finish();

private:
    void refill();

    const PackageFile& file_;
    std::vector<char>& buffer_;
    std::size_t lookahead_;
    contracts::Sha256 digest_;
    std::size_t read_ = 0;      // bytes read from the file so far
    std::size_t consumed_ = 0;  // file offset of the buffer's first byte
};

// The SHA-256 of the whole file, read in pieces through `buffer`: a file is never held whole
// to learn that its digest is wrong.
std::string streamed_digest(const PackageFile& file, std::vector<char>& buffer);

}  // namespace veldrane::validation

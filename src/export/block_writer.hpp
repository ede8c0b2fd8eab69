// Bytes gathered into blocks in front of a new file, so that many small pieces (a vertex, an
// encoder's chunk) reach the file as a few large writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "contracts/new_file.hpp"
#include "export/output_file.hpp"

namespace veldrane::exporter {

class BlockWriter {
public:
    BlockWriter(contracts::NewFile& file, std::size_t block_bytes)
        : BlockWriter([&file](std::string_view bytes) { file.write(bytes); }, block_bytes) {}
    BlockWriter(OutputFile& file, std::size_t block_bytes)
        : BlockWriter([&file](std::string_view bytes) { file.write(bytes); }, block_bytes) {}

    // Room for `bytes` (at most a block) at the end of the stream, to be filled at once.
    char* claim(std::size_t bytes) {
        if (used_ + bytes > block_bytes_) flush();
        char* room = block_.get() + used_;
        used_ += bytes;
        return room;
    }
    void put(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), block_bytes_);
            std::memcpy(claim(piece), bytes.data(), piece);
            bytes.remove_prefix(piece);
        }
    }
    // Writes what the block holds; the file has every byte put so far.
    void flush() {
        write_(std::string_view(block_.get(), used_));
        written_ += used_;
        used_ = 0;
    }
    std::uint64_t written() const { return written_ + used_; }

private:
    BlockWriter(std::function<void(std::string_view)> write, std::size_t block_bytes)
        : write_(std::move(write)), block_(std::make_unique_for_overwrite<char[]>(block_bytes)), block_bytes_(block_bytes) {}

    std::function<void(std::string_view)> write_;
    std::unique_ptr<char[]> block_;
    std::size_t block_bytes_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace veldrane::exporter

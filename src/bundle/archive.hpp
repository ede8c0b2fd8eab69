// A bundle archive open for reading: the member listing, taken from the central directory
// before any member data is read, and whole-member reads bounded by the declared sizes.
// Faults of the archive raise CompilerError "Invalid ZIP {name}: {reason}".
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/archive_file.hpp"
#include "bundle/zip_directory.hpp"
#include "contracts/large_buffer.hpp"

struct zip;
struct zip_error;
typedef struct zip_error zip_error_t;

namespace veldrane::bundle {

// A member's bytes, allocated at the declared size without being filled first, so that
// pages a short or damaged member never reaches are never touched. A heightmap's bytes are
// megabytes read once: they take the huge-page path and go back to the system when released,
// not into the allocator's heap, where they would stay resident beside the grids.
class MemberBytes {
public:
    MemberBytes() = default;
    explicit MemberBytes(std::size_t size)
        : data_(static_cast<char*>(contracts::allocate_once(size)), Release{size}), size_(size) {}

    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    struct Release {
        std::size_t size;
        void operator()(char* block) const noexcept { contracts::release_once(block, size); }
    };
    std::unique_ptr<char[], Release> data_{nullptr, Release{0}};
    std::size_t size_ = 0;
};

class Archive {
public:
    // display_name is the {name} of fault messages. A file that cannot be opened or read
    // is a file-system error, not an archive fault.
    Archive(const std::filesystem::path& path, std::string display_name);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // In central-directory order.
    const std::vector<ZipMember>& members() const { return directory_.members; }
    // Exactly the member's declared size, CRC-checked; methods 0, 8, 12 and 14.
    MemberBytes read(std::size_t index);

private:
    struct ZipClose {
        void operator()(zip* handle) const;
    };

    [[noreturn]] void fail(std::string_view reason) const;
    // A libzip failure: exhausted memory is std::bad_alloc and a file that cannot be opened or
    // read a file-system error, as anywhere else; the rest are faults of the archive.
    [[noreturn]] void fail(zip_error_t* error) const;
    void open_decompressor(const std::filesystem::path& path);
    void read_through_libzip(std::size_t index, const ZipMember& member, MemberBytes& bytes);
    void read_lzma(std::size_t index, const ZipMember& member, MemberBytes& bytes);

    std::string display_name_;
    ArchiveFile file_;
    CentralDirectory directory_;
    std::unique_ptr<zip, ZipClose> zip_;
};

}  // namespace veldrane::bundle

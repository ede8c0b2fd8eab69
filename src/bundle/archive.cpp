// The archive reader. The central directory and local headers are parsed here (libzip
// 1.7 exposes neither local-header offsets nor raw flags, and does not compare local
// names); libzip decompresses methods 0, 8 and 12, and liblzma method 14, which that
// libzip cannot decode. Both read the same open file.
#include "bundle/archive.hpp"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <limits>
#include <new>

#include "bundle/lzma_member.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"

namespace veldrane::bundle {

namespace {

constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;
constexpr std::uint16_t BZIP2 = 12;
constexpr std::uint16_t LZMA = 14;

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// Refuses what the reader cannot decode before anything is allocated for it.
void check_decodable(const ZipMember& member) {
    if (member.method != STORED && member.method != DEFLATED && member.method != BZIP2 && member.method != LZMA)
        throw ZipFormatError("compression method " + std::to_string(member.method) + " of " + member.name +
                             " is not supported");
    if (member.flags & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_STRONG_ENCRYPTION))
        throw ZipFormatError(member.name + " is encrypted");
    if (member.flags & ZIP_FLAG_PATCHED) throw ZipFormatError(member.name + " holds patched data");
    if (member.method == STORED && member.compressed_size != member.declared_size)
        throw ZipFormatError("stored data of " + member.name + " disagrees with its declared size");
}

std::uint32_t crc32_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace

void Archive::ZipClose::operator()(zip* handle) const { zip_discard(handle); }

Archive::Archive(const std::filesystem::path& path, std::string display_name)
    : display_name_(std::move(display_name)), file_(path) {
    try {
        directory_ = read_central_directory(file_);
    } catch (const ZipFormatError& fault) {
        fail(fault.what());
    }
    open_decompressor(path);
}

Archive::~Archive() = default;

void Archive::fail(std::string_view reason) const {
    throw contracts::CompilerError("Invalid ZIP " + display_name_ + ": " + std::string(reason));
}

void Archive::fail(zip_error_t* error) const {
    const int system_error = zip_error_code_system(error);
    if (zip_error_code_zip(error) == ZIP_ER_MEMORY ||
        (zip_error_system_type(error) == ZIP_ET_ZLIB && system_error == Z_MEM_ERROR))
        throw std::bad_alloc();
    if (zip_error_system_type(error) == ZIP_ET_SYS && system_error != 0)
        contracts::throw_file_error(system_error, file_.path());
    fail(zip_error_strerror(error));
}

void Archive::open_decompressor(const std::filesystem::path& path) {
    // libzip takes over the descriptor it is given (and closes it), so it gets a copy of
    // ours: the same open file, whatever happens to the path meanwhile.
    const int copy = ::dup(file_.descriptor());
    if (copy < 0) contracts::throw_file_error(errno, path);
    int error = 0;
    zip_.reset(zip_fdopen(copy, ZIP_RDONLY, &error));
    if (!zip_) {
        // zip_fdopen reports a code only; a failure to open (its own copy of the descriptor,
        // or the stream on it) leaves the system's reason in errno.
        const int system_error = errno;
        ::close(copy);
        if (error == ZIP_ER_MEMORY) throw std::bad_alloc();
        if (error == ZIP_ER_OPEN && system_error != 0) contracts::throw_file_error(system_error, path);
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const std::string reason = zip_error_strerror(&details);
        zip_error_fini(&details);
        fail(reason);
    }
    // libzip's indices must be ours: the two readings of the directory have to agree.
    const auto& members = directory_.members;
    bool agree = zip_get_num_entries(zip_.get(), 0) == static_cast<zip_int64_t>(members.size());
    for (std::size_t i = 0; agree && i < members.size(); ++i) {
        zip_stat_t status;
        zip_stat_init(&status);
        agree = zip_stat_index(zip_.get(), i, 0, &status) == 0 && status.size == members[i].declared_size &&
                status.comp_size == members[i].compressed_size && status.comp_method == members[i].method &&
                status.crc == members[i].crc32;
    }
    if (!agree) fail("central directory is ambiguous");
}

MemberBytes Archive::read(std::size_t index) {
    const ZipMember& member = directory_.members.at(index);
    try {
        check_decodable(member);
        member_data_offset(file_, member, directory_.offset);
        if (member.declared_size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
        MemberBytes bytes(static_cast<std::size_t>(member.declared_size));
        if (member.method == LZMA) {
            read_lzma(index, member, bytes);
            if (crc32_of(bytes.view()) != member.crc32) throw ZipFormatError("CRC-32 of " + member.name + " is wrong");
        } else {
            // libzip checks the CRC-32 of what it decompresses against the same directory
            // entry (the two readings agree), so it is not computed twice.
            read_through_libzip(index, member, bytes);
        }
        return bytes;
    } catch (const ZipFormatError& fault) {
        fail(fault.what());
    }
}

void Archive::read_through_libzip(std::size_t index, const ZipMember& member, MemberBytes& bytes) {
    ZipFile file(zip_fopen_index(zip_.get(), index, 0));
    if (!file) fail(zip_get_error(zip_.get()));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) fail(zip_file_get_error(file.get()));
        if (n == 0) throw ZipFormatError("data of " + member.name + " ends before its declared size");
        filled += static_cast<std::size_t>(n);
    }
    // One byte more tells data that runs on from data that ends here; at the end libzip
    // also checks the CRC-32.
    char probe = 0;
    const zip_int64_t n = zip_fread(file.get(), &probe, 1);
    if (n < 0) fail(zip_file_get_error(file.get()));
    if (n > 0) throw ZipFormatError("data of " + member.name + " is longer than its declared size");
}

void Archive::read_lzma(std::size_t index, const ZipMember& member, MemberBytes& bytes) {
    ZipFile file(zip_fopen_index(zip_.get(), index, ZIP_FL_COMPRESSED));
    if (!file) fail(zip_get_error(zip_.get()));
    const CompressedSource source = [&](char* buffer, std::size_t capacity) -> std::size_t {
        const zip_int64_t n = zip_fread(file.get(), buffer, capacity);
        if (n < 0) fail(zip_file_get_error(file.get()));
        return static_cast<std::size_t>(n);
    };
    try {
        decode_lzma_member(source, bytes.data(), bytes.size());
    } catch (const ZipFormatError& fault) {
        throw ZipFormatError(std::string(fault.what()) + " in " + member.name);
    }
}

}  // namespace veldrane::bundle

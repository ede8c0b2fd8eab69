// Writes ZIP archives for tests: valid ones with methods 0, 8, 12 and 14, and malformed
// ones by raw edits of single fields (names, flags, attributes, CRC, sizes, local names).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrane::test_support {

inline constexpr std::uint32_t REGULAR_FILE_ATTRIBUTES = 0100644u << 16;
inline constexpr std::uint32_t SYMLINK_ATTRIBUTES = 0120777u << 16;

struct ZipEntry {
    std::string name;  // bytes as stored
    std::string data;  // uncompressed
    // 0, 8, 12 and 14 compress data; any other method stores data unchanged under its number.
    std::uint16_t method = 8;
    std::uint16_t flags = 0;  // added to the flags the writer sets (0x0001 encrypted, 0x0800 UTF-8)
    std::uint32_t external_attributes = REGULAR_FILE_ATTRIBUTES;
    bool lzma_end_marker = true;   // method 14: end marker and flag bit 1
    bool data_descriptor = false;  // sizes and CRC after the data, zeros in the local header
    bool zip64 = false;            // sizes and offset in Zip64 extra fields

    // Raw edits, written in place of the true values.
    std::optional<std::uint32_t> crc32;
    std::optional<std::uint64_t> declared_size;  // uncompressed size, in both headers
    std::optional<std::string> local_name;
    std::optional<std::string> compressed;
};

ZipEntry zip_entry(std::string name, std::string data, std::uint16_t method = 8);
// The compressed form of data as a ZIP member of that method stores it.
std::string compress_member(std::string_view data, std::uint16_t method, bool lzma_end_marker = true);
// zip64_end writes the Zip64 end record and locator as well.
std::string zip_bytes(const std::vector<ZipEntry>& entries, bool zip64_end = false);
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, bool zip64_end = false);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veldrane::test_support

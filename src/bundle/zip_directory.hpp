// The ZIP structures that locate member data: the end record (and its Zip64 form), the
// central directory and each member's local header. Every offset and length from the
// archive is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldrane::bundle {

class ArchiveFile;

// A fault in the archive's structure or data; the archive reader reports it as
// "Invalid ZIP {name}: {reason}" with the error's text as the reason.
class ZipFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// General-purpose flag bits that the reader looks at.
inline constexpr std::uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;
inline constexpr std::uint16_t ZIP_FLAG_PATCHED = 0x0020;
inline constexpr std::uint16_t ZIP_FLAG_STRONG_ENCRYPTION = 0x0040;
inline constexpr std::uint16_t ZIP_FLAG_UTF8 = 0x0800;

// One central-directory entry.
struct ZipMember {
    std::string name;      // decoded to UTF-8
    std::string raw_name;  // as stored
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t declared_size = 0;  // uncompressed
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;
};

struct CentralDirectory {
    std::vector<ZipMember> members;  // in directory order
    std::uint64_t offset = 0;        // member data must end before this
};

CentralDirectory read_central_directory(const ArchiveFile& file);
// Checks the member's local header against its central entry (same name, method and
// sizes) and that its data lies before data_end; returns where the data starts.
std::uint64_t member_data_offset(const ArchiveFile& file, const ZipMember& member, std::uint64_t data_end);

}  // namespace veldrane::bundle

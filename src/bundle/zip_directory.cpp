// Parses the end record, the central directory and local headers of a ZIP archive
// (PKWARE APPNOTE), single-disk only, with Zip64 sizes and offsets. Damage anywhere is a
// ZipFormatError naming the structure; nothing is read outside the file.
#include "bundle/zip_directory.hpp"

#include <algorithm>
#include <string_view>

#include "bundle/archive_file.hpp"
#include "bundle/zip_name.hpp"

namespace veldrane::bundle {

namespace {

// Locates member data in two stages. read_central_directory works back from the end of the file:
// read_end settles on the classic or Zip64 figures, these select the directory block, and
// read_entry consumes it entry by entry through one shared Cursor. member_data_offset needs a
// ZipMember from that listing, because it holds the local header against the central values before
// it returns an offset. Bounds are tested by subtracting from a value already known to be larger,
// so that large 64-bit numbers from the archive cannot wrap around.
constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_ENTRY_SIGNATURE = 0x02014b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

constexpr std::uint64_t END_SIZE = 22;
constexpr std::uint64_t MAX_COMMENT = 65535;
constexpr std::uint64_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::uint64_t ZIP64_END_SIZE = 56;
constexpr std::uint64_t CENTRAL_ENTRY_SIZE = 46;
constexpr std::uint64_t LOCAL_HEADER_SIZE = 30;

// A 16-bit or 32-bit field with all bits set says that its real value stands in a Zip64 structure.
constexpr std::uint16_t MASK16 = 0xFFFF;
constexpr std::uint32_t MASK32 = 0xFFFFFFFF;

// Little-endian fields read in sequence from a byte range; running off its end is damage
// of the structure named by what.
class Cursor {
public:
    // Keeps a view, not a copy: the bytes must outlive the cursor and the pieces that take
    // returns.
    Cursor(std::string_view bytes, std::string what) : bytes_(bytes), what_(std::move(what)) {}

    std::string_view take(std::uint64_t length) {
        // position_ never passes the size, so the subtraction cannot wrap, whereas position_ +
        // length could for a huge length.
        if (length > bytes_.size() - position_) throw ZipFormatError(what_ + " is truncated");
        const auto piece = bytes_.substr(position_, length);
        position_ += length;
        return piece;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(unsigned_field(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_field(4)); }
    std::uint64_t u64() { return unsigned_field(8); }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    // Folds from the last byte to the first: 50 4b 03 04 becomes 0x04034b50. The cast to unsigned
    // char keeps bytes above 0x7F from being sign-extended into the higher bits.
    std::uint64_t unsigned_field(int width) {
        const auto piece = take(width);
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(piece[i]);
        return value;
    }

    std::string_view bytes_;
    std::string what_;
    std::size_t position_ = 0;
};

struct EndRecord {
    std::uint64_t entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
    std::uint64_t position = 0;  // of the first end structure (Zip64 record or classic)
};

// The classic end record is the last "PK\5\6" whose comment runs exactly to the end of the
// file; a signature inside the comment itself does not qualify.
std::uint64_t find_end_record(const ArchiveFile& file, std::string& record) {
    if (file.size() < END_SIZE) throw ZipFormatError("not a ZIP archive");
    // The comment length has 16 bits, so the record starts at most 22 + 65535 = 65557 bytes before
    // the end, and no more than that is read.
    const std::uint64_t tail_size = std::min(file.size(), END_SIZE + MAX_COMMENT);
    const std::uint64_t tail_start = file.size() - tail_size;
    const std::string tail = file.read(tail_start, tail_size, "end of central directory");
    // Runs backwards, so the first hit is the last candidate in the file. The + 1 pairs with at--
    // > 0: a 22-byte tail starts at 1 and tests index 0, and the unsigned counter is never used
    // below zero.
    for (std::uint64_t at = tail_size - END_SIZE + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
        Cursor fields(std::string_view(tail).substr(at), "end of central directory");
        fields.take(20);
        // With a 100-byte tail and a signature at 70, the stored comment length must be 100 - 70 -
        // 22 = 8; with another length the search goes on.
        if (fields.u16() != tail_size - at - END_SIZE) continue;
        record = tail.substr(at, END_SIZE);
        return tail_start + at;
    }
    throw ZipFormatError("not a ZIP archive");
}

EndRecord read_end(const ArchiveFile& file) {
    std::string bytes;
    EndRecord end;
    end.position = find_end_record(file, bytes);
    Cursor record(bytes, "end of central directory");
    record.u32();
    const std::uint16_t disk = record.u16();
    const std::uint16_t directory_disk = record.u16();
    const std::uint16_t disk_entries = record.u16();
    const std::uint16_t entries = record.u16();
    const std::uint32_t size = record.u32();
    const std::uint32_t offset = record.u32();
    end.entries = entries;
    end.directory_size = size;
    end.directory_offset = offset;

    // One field at its maximum is enough to switch to the Zip64 record, and then the entry count,
    // size and offset are all taken from there, including those that fitted the classic fields.
    const bool zip64 = disk == MASK16 || directory_disk == MASK16 || disk_entries == MASK16 || entries == MASK16 ||
                       size == MASK32 || offset == MASK32;
    if (!zip64) {
        if (disk != 0 || directory_disk != 0 || disk_entries != entries)
            throw ZipFormatError("multi-disk archives are unsupported");
        return end;
    }

    // The locator sits directly before the classic record; this test keeps the subtraction below
    // from wrapping.
    if (end.position < ZIP64_LOCATOR_SIZE) throw ZipFormatError("Zip64 end locator is missing");
    const std::string locator_bytes =
        file.read(end.position - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE, "Zip64 end locator");
    Cursor locator(locator_bytes, "Zip64 end locator");
    if (locator.u32() != ZIP64_LOCATOR_SIGNATURE) throw ZipFormatError("Zip64 end locator is missing");
    const std::uint32_t record_disk = locator.u32();
    const std::uint64_t record_offset = locator.u64();
    const std::uint32_t disks = locator.u32();
    if (record_disk != 0 || disks > 1) throw ZipFormatError("multi-disk archives are unsupported");
    // The 56 bytes must fit wholly before the locator. With the classic record at 1000 the locator
    // starts at 980, so the largest accepted offset is 924. The first condition protects the
    // subtraction in the second.
    if (record_offset > end.position - ZIP64_LOCATOR_SIZE ||
        end.position - ZIP64_LOCATOR_SIZE - record_offset < ZIP64_END_SIZE)
        throw ZipFormatError("Zip64 end of central directory lies outside the file");

    const std::string zip64_bytes = file.read(record_offset, ZIP64_END_SIZE, "Zip64 end of central directory");
    Cursor zip64_record(zip64_bytes, "Zip64 end of central directory");
    if (zip64_record.u32() != ZIP64_END_SIGNATURE) throw ZipFormatError("Zip64 end of central directory is damaged");
    zip64_record.take(12);  // record size, versions
    const std::uint32_t disk64 = zip64_record.u32();
    const std::uint32_t directory_disk64 = zip64_record.u32();
    const std::uint64_t disk_entries64 = zip64_record.u64();
    end.entries = zip64_record.u64();
    end.directory_size = zip64_record.u64();
    end.directory_offset = zip64_record.u64();
    if (disk64 != 0 || directory_disk64 != 0 || disk_entries64 != end.entries)
        throw ZipFormatError("multi-disk archives are unsupported");
    // Moves the limit back to the Zip64 record, since the directory has to end before whichever
    // end structure comes first.
    end.position = record_offset;
    return end;
}

// Fills the fields that the fixed part marks 0xFFFFFFFF (0xFFFF for the disk) from the
// Zip64 extra field, in the order the format fixes.
void apply_zip64_extra(std::string_view extra, ZipMember& member, bool size_maxed, bool compressed_maxed,
                       bool offset_maxed, bool disk_maxed) {
    // Without a maxed field the extra bytes are not parsed at all, so their layout cannot make an
    // entry fail.
    if (!(size_maxed || compressed_maxed || offset_maxed || disk_maxed)) return;
    Cursor fields(extra, "extra field of " + member.name);
    while (fields.remaining() > 0) {
        const std::uint16_t id = fields.u16();
        const std::uint16_t length = fields.u16();
        // Taking the whole block moves fields on to the next one, whatever its id. The separate
        // cursor confines the reads below to this block, so one that is too short is an error and
        // never runs into its neighbour.
        Cursor data(fields.take(length), "Zip64 extra field of " + member.name);
        if (id != ZIP64_EXTRA_ID) continue;
        // The block holds values only for the maxed fields, so each read must depend on its flag.
        // If the offset alone is maxed, the first eight bytes are the offset; reading a size first
        // would shift it.
        if (size_maxed) member.declared_size = data.u64();
        if (compressed_maxed) member.compressed_size = data.u64();
        if (offset_maxed) member.local_header_offset = data.u64();
        if (disk_maxed && data.u32() != 0) throw ZipFormatError("multi-disk archives are unsupported");
        return;
    }
    throw ZipFormatError("Zip64 extra field of " + member.name + " is missing");
}

// Leaves directory at the start of the next entry. The index serves only the error texts, where it
// counts from one.
ZipMember read_entry(Cursor& directory, std::size_t index) {
    const std::string entry_name = "central directory entry " + std::to_string(index + 1);
    if (directory.remaining() < CENTRAL_ENTRY_SIZE) throw ZipFormatError(entry_name + " is truncated");
    Cursor fixed(directory.take(CENTRAL_ENTRY_SIZE), entry_name);
    if (fixed.u32() != CENTRAL_ENTRY_SIGNATURE) throw ZipFormatError(entry_name + " is damaged");
    ZipMember member;
    fixed.u16();  // version made by: the symbolic-link test applies whatever the host
    fixed.u16();  // version needed
    member.flags = fixed.u16();
    member.method = fixed.u16();
    fixed.u32();  // modification time and date
    member.crc32 = fixed.u32();
    const std::uint32_t compressed = fixed.u32();
    const std::uint32_t size = fixed.u32();
    const std::uint16_t name_length = fixed.u16();
    const std::uint16_t extra_length = fixed.u16();
    const std::uint16_t comment_length = fixed.u16();
    const std::uint16_t disk = fixed.u16();
    fixed.u16();  // internal attributes
    member.external_attributes = fixed.u32();
    const std::uint32_t offset = fixed.u32();

    // Name, extra field and comment are taken together, so the comment is skipped although it is
    // never read.
    Cursor variable(directory.take(std::uint64_t{name_length} + extra_length + comment_length), entry_name);
    member.raw_name = std::string(variable.take(name_length));
    // The name is decoded before the extra field is handled, because the errors raised there quote
    // it.
    member.name = decode_member_name(member.raw_name, (member.flags & ZIP_FLAG_UTF8) != 0);
    member.compressed_size = compressed;
    member.declared_size = size;
    member.local_header_offset = offset;
    // The 32-bit values are already stored in the member; only the maxed ones are overwritten
    // here.
    apply_zip64_extra(variable.take(extra_length), member, size == MASK32, compressed == MASK32, offset == MASK32,
                      disk == MASK16);
    // A maxed disk number has passed the zero test in apply_zip64_extra, so only plain numbers are
    // left to check.
    if (disk != 0 && disk != MASK16) throw ZipFormatError("multi-disk archives are unsupported");
    return member;
}

}  // namespace

CentralDirectory read_central_directory(const ArchiveFile& file) {
    const EndRecord end = read_end(file);
    // The directory must end at or before the end structures; the first condition keeps the
    // subtraction from wrapping.
    if (end.directory_offset > end.position || end.directory_size > end.position - end.directory_offset)
        throw ZipFormatError("central directory lies outside the file");
    // Every entry takes at least its fixed part: a count beyond that is damage, and
    // bounds what is reserved for the listing.
    if (end.entries > end.directory_size / CENTRAL_ENTRY_SIZE) throw ZipFormatError("central directory is truncated");

    const std::string bytes = file.read(end.directory_offset, end.directory_size, "central directory");
    Cursor directory(bytes, "central directory");
    CentralDirectory result;
    result.offset = end.directory_offset;
    result.members.reserve(end.entries);
    for (std::uint64_t i = 0; i < end.entries; ++i) result.members.push_back(read_entry(directory, i));
    // A count that is too high fails inside read_entry; one that is too low shows up only here, as
    // bytes left over.
    if (directory.remaining() != 0) throw ZipFormatError("central directory size disagrees with its entries");
    return result;
}

std::uint64_t member_data_offset(const ArchiveFile& file, const ZipMember& member, std::uint64_t data_end) {
    const std::string what = "local header of " + member.name;
    const std::uint64_t start = member.local_header_offset;
    if (start > data_end || data_end - start < LOCAL_HEADER_SIZE)
        throw ZipFormatError(what + " lies outside the archive");
    const std::string fixed_bytes = file.read(start, LOCAL_HEADER_SIZE, what);
    Cursor fixed(fixed_bytes, what);
    if (fixed.u32() != LOCAL_HEADER_SIGNATURE) throw ZipFormatError(what + " is damaged");
    fixed.u16();  // version needed
    const std::uint16_t flags = fixed.u16();
    const std::uint16_t method = fixed.u16();
    fixed.u32();  // modification time and date
    const std::uint32_t crc = fixed.u32();
    std::uint64_t compressed = fixed.u32();
    std::uint64_t size = fixed.u32();
    const std::uint16_t name_length = fixed.u16();
    const std::uint16_t extra_length = fixed.u16();

    const std::uint64_t variable_length = std::uint64_t{name_length} + extra_length;
    // The fixed part is known to fit, so the left side cannot wrap. It is the room that remains
    // for name and extra field.
    if (data_end - start - LOCAL_HEADER_SIZE < variable_length)
        throw ZipFormatError(what + " lies outside the archive");
    const std::string variable_bytes = file.read(start + LOCAL_HEADER_SIZE, variable_length, what);
    Cursor variable(variable_bytes, what);
    // Compares the stored bytes, so the choice of name encoding plays no part.
    if (variable.take(name_length) != member.raw_name) throw ZipFormatError(what + " names another file");

    // One maxed size is enough to read both from the extra field, because a local Zip64 block
    // carries the two together. The temporary member needs only a name, for the error texts.
    if (compressed == MASK32 || size == MASK32) {
        ZipMember local;
        local.name = member.name;
        apply_zip64_extra(variable.take(extra_length), local, true, true, false, false);
        size = local.declared_size;
        compressed = local.compressed_size;
    }
    // With this bit set, a local zero passes against a central 500, but a local 400 still fails.
    // Without it, only equal values pass.
    const bool deferred = (flags & ZIP_FLAG_DATA_DESCRIPTOR) != 0;
    // With a data descriptor the local values may be zero; Info-ZIP writes them anyway.
    const auto agrees = [deferred](std::uint64_t local, std::uint64_t central) {
        return local == central || (deferred && local == 0);
    };
    // Of the flags only the encryption bit has to match; differences in the others are accepted.
    if (method != member.method || (flags & ZIP_FLAG_ENCRYPTED) != (member.flags & ZIP_FLAG_ENCRYPTED) ||
        !agrees(crc, member.crc32) || !agrees(compressed, member.compressed_size) ||
        !agrees(size, member.declared_size))
        throw ZipFormatError(what + " disagrees with the central directory");

    const std::uint64_t data_start = start + LOCAL_HEADER_SIZE + variable_length;
    // Uses the central size, because the local one may be zero. With a header at 0, an 8-byte name
    // and no extra field, data starts at 38 and must fit between there and data_end.
    if (member.compressed_size > data_end - data_start)
        throw ZipFormatError("data of " + member.name + " lies outside the archive");
    return data_start;
}

}  // namespace veldrane::bundle

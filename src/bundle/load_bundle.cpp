// Loading one source bundle: the file, read once into a sealed copy with its digest, the
// archive's member list, the manifest and its roles, the declared members read into memory,
// then the terrain and scenery checks and the provenance record. Every check is made in a fixed order, so a bundle with several
// faults always reports the same one.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "bundle/archive.hpp"
#include "bundle/bundle.hpp"
#include "bundle/manifest.hpp"
#include "bundle/scenery.hpp"
#include "bundle/terrain.hpp"
#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/safe_path.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::bundle {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonObject;
using contracts::require;

namespace {

constexpr std::uint32_t FILE_TYPE_MASK = 0xF000;
constexpr std::uint32_t SYMBOLIC_LINK_TYPE = 0xA000;

// What the archive scope hands on once the archive is closed.
struct ArchiveContents {
    std::string manifest_sha256;
    Json manifest;
    JsonObject entries;
    std::array<std::optional<Json>, ROLES.size()> documents;  // by role; none for the heightmap
    MemberBytes heightmap;
};

std::size_t role_index(std::string_view key) {
    for (std::size_t i = 0; i < ROLES.size(); ++i)
        if (ROLES[i].key == key) return i;
    throw std::logic_error("unknown bundle role");
}

// The entry's path under the layout's directory, with repeated "/", "." components and a
// trailing "/" dropped; ".." and links are left to the file system.
fs::path bundle_path(const Json& entry, const fs::path& layout_directory) {
    const fs::path given(entry.at("path").as_string());
    const fs::path joined = given.is_absolute() ? given : layout_directory / given;
    fs::path plain;
    for (const fs::path& part : joined)
        if (!part.empty() && part != ".") plain /= part;
    return plain;
}

constexpr std::size_t READ_BLOCK_BYTES = std::size_t{1} << 20;

// Opens the bundle file. A name that leads nowhere (a missing file, a dangling link, a NUL
// character, which would cut the path short at the system call and open another file) is no
// bundle; a FIFO, device or directory is refused as a layout would be ("Not a regular file",
// "Is a directory"), before anything is read from it.
contracts::FileDescriptor check_bundle_file(const fs::path& path, std::uint64_t& size) {
    struct stat status {};
    const bool names_a_file = path.native().find('\0') == std::string::npos;
    const bool exists = names_a_file && (::stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR));
    require(exists, [&] { return "Bundle does not exist: " + path.string(); });
    contracts::FileDescriptor file = contracts::open_regular_file(path, &size);
    require(size <= MAX_ARCHIVE_BYTES,
            [&] { return "Bundle exceeds " + std::to_string(MAX_ARCHIVE_BYTES) + " bytes: " + path.string(); });
    return file;
}

// The bundle file read once, in blocks, into a sealed copy in memory that nobody can change,
// with the digest of exactly the bytes read. The archive is parsed from the copy, so the
// provenance digest names the bytes that were checked, even if the file on disk is replaced
// or rewritten meanwhile.
class BundleSnapshot {
public:
    explicit BundleSnapshot(const fs::path& path)
        : copy_(::memfd_create("veldrane-bundle", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
        std::uint64_t size = 0;
        const contracts::FileDescriptor file = check_bundle_file(path, size);
        if (copy_.get() < 0) contracts::throw_file_error(errno, path);
        const auto block = std::make_unique_for_overwrite<char[]>(READ_BLOCK_BYTES);
        contracts::Sha256 digest;
        std::uint64_t total = 0;
        for (;;) {
            contracts::check_interrupt();
            const ssize_t got = ::read(file.get(), block.get(), READ_BLOCK_BYTES);
            if (got < 0) {
                if (errno == EINTR) continue;
                contracts::throw_file_error(errno, path);
            }
            if (got == 0) break;
            total += static_cast<std::uint64_t>(got);
            // A file that grew after it was measured is measured again.
            require(total <= MAX_ARCHIVE_BYTES,
                    [&] { return "Bundle exceeds " + std::to_string(MAX_ARCHIVE_BYTES) + " bytes: " + path.string(); });
            const std::string_view bytes(block.get(), static_cast<std::size_t>(got));
            digest.update(bytes);
            contracts::write_all(copy_.get(), bytes, path);
        }
        if (::fcntl(copy_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            contracts::throw_file_error(errno, path);
        sha256_ = digest.finish();
        copy_path_ = "/proc/self/fd/" + std::to_string(copy_.get());
    }

    // The copy, by a name the archive reader opens.
    const fs::path& path() const { return copy_path_; }
    const std::string& sha256() const { return sha256_; }

private:
    contracts::FileDescriptor copy_;
    fs::path copy_path_;
    std::string sha256_;
};

// The checks that need only the central directory; returns each name's index.
std::unordered_map<std::string, std::size_t> check_members(const std::vector<ZipMember>& members) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        require(index.emplace(members[i].name, i).second, "Duplicate ZIP member names");

    std::uint64_t declared = 0;
    for (const ZipMember& member : members) {
        // Saturates instead of wrapping: Zip64 sizes can add up past 64 bits.
        declared = member.declared_size > std::numeric_limits<std::uint64_t>::max() - declared
                       ? std::numeric_limits<std::uint64_t>::max()
                       : declared + member.declared_size;
    }
    require(declared <= MAX_ARCHIVE_BYTES, "ZIP uncompressed contents exceed compiler limit");

    for (const ZipMember& member : members) {
        require(contracts::safe_relative(member.name).size() == 1, "Bundle entries must be at archive root");
        const bool directory = member.name.ends_with('/');
        const bool encrypted = (member.flags & ZIP_FLAG_ENCRYPTED) != 0;
        const bool link = ((member.external_attributes >> 16) & FILE_TYPE_MASK) == SYMBOLIC_LINK_TYPE;
        require(!directory && !encrypted && !link, "ZIP directories, encryption and symlinks are unsupported");
    }
    return index;
}

// The archive scope: the archive is open only inside this function.
ArchiveContents read_archive(const fs::path& path, const std::string& filename) {
    Archive archive(path, filename);
    const auto index = check_members(archive.members());

    const auto manifest_member = index.find(std::string(MANIFEST_MEMBER));
    require(manifest_member != index.end(), "Missing bundle_manifest.json");
    ArchiveContents contents;
    {
        const MemberBytes bytes = archive.read(manifest_member->second);
        contents.manifest_sha256 = contracts::sha256(bytes.view());
        contents.manifest = contracts::decode_json(bytes.view(), "bundle manifest");
    }
    contracts::validate_schema(contents.manifest, "source-v1.schema.json#manifest", "bundle manifest");

    std::unordered_set<std::string> used = {std::string(MANIFEST_MEMBER)};
    const Json& declared = contents.manifest.at("contents");
    for (std::size_t r = 0; r < ROLES.size(); ++r) {
        const Role& role = ROLES[r];
        const Json& descriptor = declared.at(role.key);
        if (descriptor.is_null()) continue;
        contracts::check_interrupt();

        const std::string& filename = descriptor.at("path").as_string();
        const bool at_root = contracts::safe_relative(descriptor.at("path")).size() == 1;
        const auto member = at_root ? index.find(filename) : index.end();
        require(member != index.end(), [&] { return "Missing or unsafe manifest entry: " + filename; });
        require(used.insert(filename).second, [&] { return "Manifest reuses entry: " + filename; });
        require(declares_contract(descriptor, role),
                [&] { return "Unsupported manifest contract for " + std::string(role.key); });

        MemberBytes bytes = archive.read(member->second);
        contents.entries.set(role.key,
                             JsonObject{{"path", Json(filename)}, {"sha256", Json(contracts::sha256(bytes.view()))}});
        if (r == role_index("final_heightmap"))
            contents.heightmap = std::move(bytes);
        else
            contents.documents[r] = contracts::decode_json(bytes.view(), filename);
    }
    require(used.size() == archive.members().size(), "Bundle contains undeclared files or multiple exports");
    return contents;
}

}  // namespace

Bundle load_bundle(const Json& entry, const fs::path& layout_directory) {
    const fs::path path = bundle_path(entry, layout_directory);
    const std::string filename = path.filename().string();
    std::string bundle_sha256;
    ArchiveContents contents;
    {
        const BundleSnapshot snapshot(path);
        bundle_sha256 = snapshot.sha256();
        try {
            contents = read_archive(snapshot.path(), filename);
        } catch (const fs::filesystem_error& error) {
            // The copy is the bundle: its faults are the bundle's.
            throw fs::filesystem_error(error.code().message(), path, error.code());
        }
    }

    Json metadata = std::move(*contents.documents[role_index("terrain_metadata")]);
    validate_metadata(metadata);
    auto heights = std::make_shared<contracts::Grid>(
        decode_heightmap_releasing({contents.heightmap.data(), contents.heightmap.size()}, metadata));
    contents.heightmap = MemberBytes();

    const auto shared = [&](std::string_view role) -> std::shared_ptr<const Json> {
        auto& document = contents.documents[role_index(role)];
        return document ? std::make_shared<const Json>(std::move(*document)) : nullptr;
    };
    auto scenery = shared("runtime_scenery");
    auto vegetation = shared("resampled_vegetation");
    auto catalog = shared("asset_catalog");
    std::vector<std::string> warnings = validate_scenery(*scenery, metadata, vegetation.get());
    if (catalog) contracts::validate_schema(*catalog, "source-v1.schema.json#catalog", "asset catalogue");

    JsonObject provenance{
        {"bundle_filename", Json(filename)},
        {"bundle_sha256", Json(std::move(bundle_sha256))},
        {"project_name", contents.manifest.at("project_name")},
        {"manifest_sha256", Json(contents.manifest_sha256)},
        {"entries", Json(std::move(contents.entries))},
        {"terrain_float32_sha256_unverified", scenery->at("terrain_float32_sha256")},
    };

    Bundle bundle;
    bundle.identifier = entry.at("id").as_string();
    bundle.row = entry.at("row").as_integer();
    bundle.column = entry.at("column").as_integer();
    bundle.provenance = Json(std::move(provenance));
    bundle.metadata = std::make_shared<const Json>(std::move(metadata));
    bundle.heights = std::move(heights);
    bundle.scenery = std::move(scenery);
    bundle.vegetation = std::move(vegetation);
    bundle.catalog = std::move(catalog);
    bundle.warnings = std::move(warnings);
    return bundle;
}

}  // namespace veldrane::bundle

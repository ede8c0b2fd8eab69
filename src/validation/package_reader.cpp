// Package documents are hashed as they are read, and decoded only when the digest matches:
// a file is trusted no further than the descriptor that names it. Every file's size is held
// to the largest its document can be before any of it is read. Heightfields in the
// compiler's canonical form take a streaming path that hashes and converts in one pass, and
// so does the boundary document, into flat lines of numbers; whatever those paths do not
// take, the general one decides, with its own messages.
#include "validation/package_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "compiler/statistics.hpp"
#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/progress.hpp"
#include "contracts/read_document.hpp"
#include "contracts/safe_path.hpp"
#include "contracts/schema_catalog.hpp"
#include "geometry/patch.hpp"
#include "validation/boundaries.hpp"
#include "validation/boundary_text.hpp"
#include "validation/document_limits.hpp"
#include "validation/file_pieces.hpp"
#include "validation/heightfield.hpp"
#include "validation/heightfield_text.hpp"
#include "validation/held_heights.hpp"
#include "validation/package_file.hpp"

namespace veldrane::validation {

namespace {

constexpr std::size_t KEPT_DOCUMENT_BYTES = 16 << 20;

// Hashed in pieces, so that an interrupt is noticed within a fraction of a second even in a
// heightfield of hundreds of megabytes.
std::string digest_of(std::string_view bytes) {
    constexpr std::size_t PIECE_BYTES = 8 << 20;
    contracts::Sha256 digest;
    while (!bytes.empty()) {
        contracts::check_interrupt();
        const std::string_view piece = bytes.substr(0, PIECE_BYTES);
        digest.update(piece);
        bytes.remove_prefix(piece.size());
    }
    return digest.finish();
}

std::string schema_name(std::string_view schema_file, std::string_view definition) {
    std::string name(schema_file);
    name += '#';
    name += definition;
    return name;
}

// Whether the schema accepts the document; its refusal is left for the general path to report.
bool accepted(const contracts::Json& document, const std::string& schema, const std::string& label) {
    try {
        contracts::validate_schema(document, schema, label);
        return true;
    } catch (const contracts::CompilerError&) {
        return false;
    }
}

}  // namespace

using contracts::Json;
using contracts::require;

namespace {

// The package's directory, held for the reader's life; -1 when it cannot be opened, which
// leaves every file to its path.
contracts::FileDescriptor open_package_directory(const std::filesystem::path& root) {
    if (root.native().find('\0') != std::string::npos) return contracts::FileDescriptor(-1);
    return contracts::FileDescriptor(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

PackageReader::PackageReader(std::filesystem::path root, std::string descriptor_name)
    : root_(std::move(root)), root_directory_(open_package_directory(root_)) {
    loaded_.insert(std::move(descriptor_name));
}

PackageFile PackageReader::claim(const Json& reference) {
    const Json& path = reference.at("path");
    const std::string& relative = path.as_string();
    // The descriptor's name is in the set from the start, so no file is read twice and no
    // reference leads back to the descriptor.
    require(loaded_.insert(relative).second, [&] { return "Repeated package file reference: " + relative; });
    contracts::check_interrupt();
    contracts::progress("validating file", loaded_.size());
    return open_ahead(reference);
}

PackageFile PackageReader::open_ahead(const Json& reference) {
    const Json& path = reference.at("path");
    // A path of plain steps that all lead where they should cannot escape the package nor pass
    // a link; package_path would find nothing to refuse.
    if (std::optional<PackageFile> file = open_below_root(contracts::safe_relative(path))) return std::move(*file);
    return PackageFile(contracts::package_path(root_, path));
}

std::optional<PackageFile> PackageReader::open_below_root(const std::vector<std::string>& components) {
    if (root_directory_.get() < 0) return std::nullopt;
    int directory = root_directory_.get();
    std::string prefix;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        if (i > 0) prefix += '/';
        prefix += components[i];
        auto held = directories_.find(prefix);
        if (held == directories_.end()) {
            contracts::FileDescriptor opened(
                ::openat(directory, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (opened.get() < 0) return std::nullopt;
            held = directories_.emplace(prefix, std::move(opened)).first;
        }
        directory = held->second.get();
    }
    // Looked at before it is opened, as every package file is: opening a device can act on it.
    const std::string& name = components.back();
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    contracts::FileDescriptor file(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::filesystem::path path = root_;
    for (const std::string& component : components) path /= component;
    return PackageFile(std::move(path), std::move(file), static_cast<std::uint64_t>(status.st_size));
}

std::string_view PackageReader::read_bytes(const PackageFile& file, const Json& reference) {
    // A file too large to hold lightly is held only once its digest has matched; what is
    // then read is hashed again, since the file may have changed in between.
    if (file.size() > READ_BEFORE_DIGEST_BYTES) require_digest(streamed_digest(file, piece_buffer_), reference);
    file.read_whole(document_bytes_);
    const std::string_view bytes(document_bytes_.data(), document_bytes_.size());
    require_digest(digest_of(bytes), reference);
    return bytes;
}

std::string_view PackageReader::load_text(const Json& reference) {
    const PackageFile file(claim(reference));
    require_size(file.size(), MAX_DOCUMENT_BYTES, reference.at("path").as_string());
    return read_bytes(file, reference);
}

Json PackageReader::read_document(const PackageFile& file, const Json& reference, const std::string& schema) {
    const std::string& relative = reference.at("path").as_string();
    const std::string_view bytes = read_bytes(file, reference);
    Json document = contracts::decode_json(bytes, relative);
    // Kept for the next document unless it is as large as a heightfield: those bytes go
    // before the document is validated and used.
    if (document_bytes_.capacity() > KEPT_DOCUMENT_BYTES) document_bytes_ = {};
    contracts::validate_schema(document, schema, relative);
    return document;
}

Json PackageReader::load(const Json& reference, std::string_view schema_file, std::string_view definition) {
    const PackageFile file = claim(reference);
    require_size(file.size(), MAX_DOCUMENT_BYTES, reference.at("path").as_string());
    return read_document(file, reference, schema_name(schema_file, definition));
}

PackageReader::Boundaries PackageReader::load_boundaries(const Json& reference, std::string_view schema_file,
                                                        std::uint64_t size_limit) {
    const PackageFile file = claim(reference);
    const std::string& relative = reference.at("path").as_string();
    require_size(file.size(), size_limit, relative);
    const std::string schema = schema_name(schema_file, "boundaries");
    std::optional<CanonicalBoundaries> canonical = read_canonical_boundaries(file, piece_buffer_);
    if (canonical) {
        require_digest(canonical->digest, reference);
        // The schema holds a record's heights_m to numbers and its normals to arrays of three
        // numbers, which the canonical reader guarantees; every other member it sees as it is.
        if (accepted(canonical->document, schema, relative))
            return {std::move(canonical->document), std::move(canonical->lines)};
    }
    Boundaries read{read_document(file, reference, schema), {}};
    for (const Json& record : read.document.at("edges").as_array()) read.lines.push_back(boundary_lines(record));
    return read;
}

PackageReader::Heightfield PackageReader::load_heightfield(const Json& reference, std::string_view schema_file,
                                                          const Json& patch, const Json& spacing, bool whole,
                                                          const std::vector<double>& sample_z_m) {
    const PackageFile file = claim(reference);
    const std::filesystem::path& path = file.path();
    const std::string& relative = reference.at("path").as_string();
    require_size(file.size(), heightfield_limit(patch, spacing), relative);
    const std::string schema = schema_name(schema_file, "terrain");
    const std::string& id = patch.at("id").as_string();
    // The cell check has tied the kind to the lattice already.
    const geometry::PatchKind kind = *geometry::parse_kind(patch.at("kind").as_string());
    const std::int64_t lattice_row = patch.at("lattice_row").as_integer();
    const double step = spacing.as_number();
    {
        // The statistics come from the rows while they are still in the processor's cache.
        std::optional<compiler::StatisticsScan> scan;
        const auto observe = [&](const double* row, std::size_t columns) {
            if (!scan) scan.emplace(id, kind, lattice_row, columns);
            scan->add_row(row);
        };
        std::optional<CanonicalHeightfield> canonical;
        // Its ring holds the last row, which the scan reads for its record.
        std::optional<HeldLines> held;
        if (whole) {
            canonical = read_canonical_heightfield(file, piece_buffer_, observe);
        } else {
            std::size_t taken = 0;
            const RowPlace place = [&](std::size_t z, std::size_t rows, std::size_t columns) {
                if (z == 0) held.emplace(rows, columns, rows_near(sample_z_m, step, rows));
                return held->place(z);
            };
            const auto take = [&](const double* row, std::size_t columns) {
                observe(row, columns);
                held->take(taken++, row);
            };
            canonical = read_canonical_heightfield(file, piece_buffer_, take, place);
            if (canonical) {
                // Read again only for a value not kept: the same bytes, or the digest refuses them.
                canonical->heights = std::move(*held).grid([path, reference] {
                    std::vector<char> buffer;
                    const PackageFile again(path);
                    std::optional<CanonicalHeightfield> read = read_canonical_heightfield(again, buffer, {});
                    require_digest(read ? read->digest : streamed_digest(again, buffer), reference);
                    if (!read) throw std::logic_error("a heightfield read canonically once is not canonical again");
                    return std::move(read->heights);
                });
            }
        }
        if (canonical) {
            require_digest(canonical->digest, reference);
            // The schema holds heights_m to rows of numbers only, which the canonical reader
            // guarantees; every other member it sees as it is.
            if (accepted(canonical->members, schema, relative)) {
                check_heightfield(canonical->members, canonical->heights, patch, spacing);
                return {std::move(canonical->heights), scan->record(step)};
            }
        }
    }
    Heightfield read{heightfield_grid(read_document(file, reference, schema), patch, spacing), {}};
    read.statistics = compiler::grid_statistics(id, kind, lattice_row, read.heights, step);
    return read;
}

Json read_descriptor(const std::filesystem::path& path) {
    const PackageFile file(path);
    require_size(file.size(), MAX_DOCUMENT_BYTES, path.string());
    std::vector<char, contracts::LargeAllocator<char>> bytes;
    file.read_whole(bytes);
    return contracts::decode_document(std::string_view(bytes.data(), bytes.size()), path.string(), "a package descriptor");
}

}  // namespace veldrane::validation

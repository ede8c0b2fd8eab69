// Package documents are read whole, hashed, and decoded only when the digest matches: a
// file is trusted no further than the descriptor that names it.
#include "validation/package_reader.hpp"

#include <utility>

#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/safe_path.hpp"
#include "contracts/schema_catalog.hpp"

namespace veldrane::validation {

namespace {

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

}  // namespace

using contracts::Json;
using contracts::require;

PackageReader::PackageReader(std::filesystem::path root, std::string descriptor_name) : root_(std::move(root)) {
    loaded_.insert(std::move(descriptor_name));
}

Json PackageReader::load(const Json& reference, std::string_view schema_file, std::string_view definition) {
    const Json& path = reference.at("path");
    const std::string& relative = path.as_string();
    // The descriptor's name is in the set from the start, so no file is read twice and no
    // reference leads back to the descriptor.
    require(loaded_.insert(relative).second, [&] { return "Repeated package file reference: " + relative; });

    contracts::check_interrupt();
    contracts::progress("validating file", loaded_.size());
    const std::filesystem::path file = contracts::package_path(root_, path);
    Json document;
    {
        const std::string bytes = contracts::read_file(file);
        require(digest_of(bytes) == reference.at("sha256").as_string(),
                [&] { return "SHA-256 mismatch: " + relative; });
        document = contracts::decode_json(bytes, relative);
    }  // the bytes go before the document is validated and used
    std::string schema_name(schema_file);
    schema_name += '#';
    schema_name += definition;
    contracts::validate_schema(document, schema_name, relative);
    return document;
}

}  // namespace veldrane::validation

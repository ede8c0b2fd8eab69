// A refused document whose bytes begin as a PNG image or a ZIP archive does is named as one,
// so that a bundle given for a layout, or a heightmap for a package, is recognised at once.
#include "contracts/read_document.hpp"

#include <string>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"

namespace veldrane::contracts {
namespace {

// What the file plainly is instead, or empty.
std::string_view other_kind(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "a PNG image";
    // A local file header, or the end record of an empty archive.
    if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06")) return "a ZIP archive";
    return {};
}

}  // namespace

Json decode_document(std::string_view bytes, std::string_view label, std::string_view what) {
    try {
        return decode_json(bytes, label);
    } catch (const CompilerError& error) {
        const std::string_view kind = other_kind(bytes);
        if (kind.empty()) throw;
        throw CompilerError(error.message() + "; it is " + std::string(kind) + ", not " + std::string(what));
    }
}

Json read_document(const std::filesystem::path& path, std::string_view what) {
    return decode_document(read_file(path), path.string(), what);
}

}  // namespace veldrane::contracts

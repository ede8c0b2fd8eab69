// Reading a JSON document that the user names on the command line (a layout, a package
// descriptor), where the likeliest mistake is naming another kind of file.
#pragma once

#include <filesystem>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// Reads the file strictly, as read_json does. A file the reader refuses that is plainly a
// PNG image or a ZIP archive by its first bytes keeps the reader's message and says so:
// "{path}: {reason}; it is a ZIP archive, not {what}" (what: "a layout").
Json read_document(const std::filesystem::path& path, std::string_view what);
// The same for bytes already read; label: the path's text.
Json decode_document(std::string_view bytes, std::string_view label, std::string_view what);

}  // namespace veldrane::contracts

// Compiled packages for validation tests, and edits of single documents: a document is
// decoded, changed, written back canonically and re-hashed into world.json, so that each
// edit reaches exactly the check it aims at.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "contracts/json.hpp"

namespace veldrane::test_support {

struct LayoutSource {
    std::string id;
    std::int64_t row;
    std::int64_t column;
};

// Compiles a layout of valid_bundle() sources (5 by 5 samples, spacing 2.0, 2 gap cells)
// into directory / "package"; extra: further layout members (",\"key\": value").
std::filesystem::path compile_package(const std::filesystem::path& directory, int version,
                                      const std::vector<LayoutSource>& sources, const std::string& extra = "");

class PackageEditor {
public:
    explicit PackageEditor(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    contracts::Json read(const std::string& relative) const;
    // Writes the document canonically; for any file but world.json, the FileReference that
    // names it gets the new digest and world.json is written again.
    void write(const std::string& relative, const contracts::Json& document) const;
    void write_bytes(const std::string& relative, const std::string& bytes) const;
    void edit(const std::string& relative, const std::function<void(contracts::Json&)>& change) const;

private:
    std::filesystem::path root_;
};

// Every file below root with its bytes and modification time.
struct FileState {
    std::string path;
    std::string bytes;
    std::filesystem::file_time_type modified;
    friend bool operator==(const FileState&, const FileState&) = default;
};
std::vector<FileState> file_states(const std::filesystem::path& root);

}  // namespace veldrane::test_support

// Packages come from the real compiler: the validator is tested on what it will meet.
#include "validation/package_fixture.hpp"

#include <algorithm>
#include <stdexcept>

#include "compiler/compile_world.hpp"
#include "contracts/digest.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "support/bundle_fixture.hpp"

namespace veldrane::test_support {

namespace fs = std::filesystem;
using contracts::Json;

// extra is spliced in before the closing brace, so it must start with a comma. Ids are not escaped
// and also name the bundle file: {"b-2", 0, 1} gives {"id": "b-2", "path": "b-2.zip", "row": 0,
// "column": 1}.
fs::path compile_package(const fs::path& directory, int version, const std::vector<LayoutSource>& sources,
                         const std::string& extra) {
    fs::create_directories(directory);
    std::string entries;
    for (const LayoutSource& source : sources) {
        const std::string name = source.id + ".zip";
        // Every source is the same bundle under its own name, so the sources differ only in id and
        // layout cell.
        valid_bundle().write(directory / name);
        if (!entries.empty()) entries += ",";
        entries += R"({"id": ")" + source.id + R"(", "path": ")" + name + R"(", "row": )" +
                   std::to_string(source.row) + R"(, "column": )" + std::to_string(source.column) + "}";
    }
    const std::string layout = R"({"schema_version": )" + std::to_string(version) +
                               R"(, "name": "Test world", "transition_width_m": 4, "bundles": [)" + entries + "]" +
                               extra + "}";
    contracts::write_file(directory / "layout.json", layout);
    compiler::compile_world(directory / "layout.json", directory / "package");
    return directory / "package";
}

Json PackageEditor::read(const std::string& relative) const {
    return contracts::decode_json(contracts::read_file(root_ / relative), relative);
}

namespace {

// The FileReference of world.json that names the path.
Json* reference_to(Json& world, const std::string& relative) {
    // The result points into world, so it is valid only while that tree lives and its lists keep
    // their size. For a path named twice, the first match is returned.
    const auto named = [&](Json& reference) { return reference.at("path").as_string() == relative; };
    for (const char* key : {"boundaries", "report"})
        if (named(world.at(key))) return &world.at(key);
    for (Json& patch : world.at("patches").as_array())
        if (named(patch.at("terrain"))) return &patch.at("terrain");
    for (Json& source : world.at("sources").as_array())
        if (named(source.at("scenery"))) return &source.at("scenery");
    return nullptr;
}

}  // namespace

void PackageEditor::write(const std::string& relative, const Json& document) const {
    write_bytes(relative, contracts::json_bytes(document));
}

void PackageEditor::write_bytes(const std::string& relative, const std::string& bytes) const {
    // The bytes are stored untouched, so even broken JSON gets a matching digest and can pass the
    // hash check.
    contracts::write_file(root_ / relative, bytes);
    // No reference holds a digest of world.json, so there is nothing to update.
    if (relative == "world.json") return;
    Json world = read("world.json");
    Json* reference = reference_to(world, relative);
    // A path that world.json does not name is a mistake in the test, not a package to validate.
    if (!reference) throw std::logic_error("no reference to " + relative);
    reference->as_object().set("sha256", contracts::sha256(bytes));
    contracts::write_file(root_ / "world.json", contracts::json_bytes(world));
}

void PackageEditor::edit(const std::string& relative, const std::function<void(Json&)>& change) const {
    Json document = read(relative);
    // The change works on a decoded copy; if it throws, nothing is written.
    change(document);
    write(relative, document);
}

std::vector<FileState> file_states(const fs::path& root) {
    std::vector<FileState> states;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        states.push_back({fs::relative(entry.path(), root).generic_string(), contracts::read_file(entry.path()),
                          entry.last_write_time()});
    }
    // Directory iteration has no fixed order, so the list is sorted by path to make two snapshots
    // comparable with ==.
    std::sort(states.begin(), states.end(), [](const FileState& a, const FileState& b) { return a.path < b.path; });
    return states;
}

}  // namespace veldrane::test_support

// The package validator on a small valid package in which one file is replaced by the
// input: its first byte picks the file, the rest are the new bytes. The reference to the file
// in world.json gets the new digest, so that the checks past the digest are reached. Every
// fault must be a CompilerError, or a file-system error for a referenced file that is missing.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "harness.hpp"
#include "package_base.hpp"
#include "validation/validate_world.hpp"

using namespace veldrane;
using contracts::Json;
namespace fs = std::filesystem;

namespace {

// Sets the digest of every file reference that names the path.
void rehash(Json& value, const std::string& path, const std::string& digest) {
    if (value.is_array()) {
        for (Json& item : value.as_array()) rehash(item, path, digest);
    } else if (value.is_object()) {
        const Json* named = value.find("path");
        if (named && named->is_string() && named->as_string() == path && value.find("sha256"))
            value.as_object().set("sha256", digest);
        for (auto& member : value.as_object()) rehash(member.value, path, digest);
    }
}

struct Package {
    fs::path scratch;
    fs::path root;
    std::vector<std::string> files;
    std::vector<std::string> original;  // bytes of each file
    Json world;

    Package() {
        contracts::set_schema_directory(fuzz::schemas_directory());
        const fs::path parent = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (parent / "veldrane-fuzz-XXXXXX").string();
        fuzz::expect(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
        scratch = pattern;
        root = fuzz::compile_base_package(scratch);
        files = fuzz::package_files(root);
        for (const std::string& file : files) original.push_back(contracts::read_file(root / file));
        world = contracts::read_json(root / "world.json");
    }
    ~Package() {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Package package;
    if (size == 0) return 0;
    const std::size_t chosen = data[0] % package.files.size();
    const std::string& file = package.files[chosen];
    const std::string bytes(fuzz::bytes_of(data + 1, size - 1));
    contracts::write_file(package.root / file, bytes);
    if (file != "world.json") {
        Json world = package.world;
        rehash(world, file, contracts::sha256(bytes));
        contracts::write_file(package.root / "world.json", contracts::json_bytes(world));
    }
    try {
        validation::validate_world(package.root);
    } catch (const contracts::CompilerError&) {
    } catch (const fs::filesystem_error&) {
        // A reference to a file that is not there: the validator reports the file-system
        // error as it is, and so does the command line.
    }
    contracts::write_file(package.root / file, package.original[chosen]);
    if (file != "world.json") {
        const auto world_index = static_cast<std::size_t>(
            std::find(package.files.begin(), package.files.end(), "world.json") - package.files.begin());
        contracts::write_file(package.root / "world.json", package.original[world_index]);
    }
    return 0;
}

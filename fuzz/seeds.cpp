// Writes the seed corpora of the harnesses, one directory each, from the test fixtures,
// the schema resources and the example world, so that no binary corpus is kept in the
// repository. Usage: fuzz_seeds OUTPUT_DIRECTORY
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bundle/archive.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/schema_catalog.hpp"
#include "package_base.hpp"
#include "support/bundle_fixture.hpp"
#include "support/png_writer.hpp"
#include "support/source_documents.hpp"
#include "support/zip_writer.hpp"

using namespace veldrane;
using contracts::Json;
using contracts::JsonObject;
namespace fs = std::filesystem;
namespace ts = veldrane::test_support;

namespace {

const fs::path SOURCE(VELDRANE_SOURCE_DIR);
const fs::path TESTDATA(VELDRANE_TESTDATA_DIR);

class Corpus {
public:
    Corpus(const fs::path& root, const std::string& name) : directory_(root / name) {
        fs::create_directories(directory_);
    }
    void add(std::string_view bytes) {
        contracts::write_file(directory_ / ("seed-" + std::to_string(++count_)), bytes);
    }
    std::size_t count() const { return count_; }

private:
    fs::path directory_;
    std::size_t count_ = 0;
};

std::vector<fs::path> files_under(const fs::path& directory, std::string_view extension) {
    std::vector<fs::path> found;
    if (!fs::is_directory(directory)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().extension() == extension) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// Every member of an example bundle, keyed by name.
std::vector<std::pair<std::string, std::string>> members_of(const fs::path& zip) {
    bundle::Archive archive(zip, zip.filename().string());
    std::vector<std::pair<std::string, std::string>> members;
    for (std::size_t i = 0; i < archive.members().size(); ++i)
        members.emplace_back(archive.members()[i].name, std::string(archive.read(i).view()));
    return members;
}

// A definition of a resource as the catalogue prepares it, a NUL, then the document.
std::string schema_pair(const Json& resource, const std::string& definition, const Json& document) {
    Json schema = resource;
    if (!definition.empty())
        schema = Json(JsonObject{{"$schema", resource.at("$schema")},
                                 {"$defs", resource.at("$defs")},
                                 {"$ref", Json("#/$defs/" + definition)}});
    std::string bytes = contracts::json_bytes(schema);
    bytes.push_back('\0');
    return bytes + contracts::json_bytes(document);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds OUTPUT_DIRECTORY\n";
        return 2;
    }
    const fs::path root(argv[1]);
    Corpus json(root, "json"), schema(root, "schema"), bundles(root, "bundle"), heightmap(root, "heightmap"),
        package(root, "package"), canonical(root, "canonical");

    // Documents: the fixtures, the example world, the schema resources and the JSON test suite.
    const ts::TerrainShape shape{.points_x = 6, .points_z = 5};
    const Json manifest = ts::source_manifest(), metadata = ts::terrain_metadata(shape),
               runtime = ts::runtime_scenery(shape), vegetation = ts::imported_vegetation(shape),
               catalog = ts::asset_catalog();
    for (const Json* document : {&manifest, &metadata, &runtime, &vegetation, &catalog})
        json.add(contracts::json_bytes(*document));
    json.add(contracts::read_file(SOURCE / "examples" / "layout.json"));
    const std::vector<fs::path> example_bundles = files_under(SOURCE / "examples" / "bundles", ".zip");
    if (!example_bundles.empty())
        for (const auto& [name, bytes] : members_of(example_bundles.front()))
            if (name.ends_with(".json")) json.add(bytes);
    for (const fs::path& file : files_under(SOURCE / "schemas", ".json")) json.add(contracts::read_file(file));
    for (const fs::path& file : files_under(TESTDATA / "json-test-suite", ".json")) json.add(contracts::read_file(file));

    // Schemas with documents: each source definition with its fixture, each layout schema
    // with the example layout, and the cases of the JSON Schema test suite.
    const Json source = contracts::read_json(SOURCE / "schemas" / "source-v1.schema.json");
    schema.add(schema_pair(source, "manifest", manifest));
    schema.add(schema_pair(source, "metadata", metadata));
    schema.add(schema_pair(source, "runtime", runtime));
    schema.add(schema_pair(source, "vegetation", vegetation));
    schema.add(schema_pair(source, "catalog", catalog));
    const Json layout = contracts::read_json(SOURCE / "examples" / "layout.json");
    for (const char* file : {"layout-v1.schema.json", "layout-v2.schema.json"})
        schema.add(schema_pair(contracts::read_json(SOURCE / "schemas" / file), "", layout));
    for (const fs::path& file : files_under(TESTDATA / "json-schema-test-suite" / "tests" / "draft2020-12", ".json")) {
        Json groups;
        try {
            groups = contracts::read_json(file);
        } catch (const contracts::CompilerError&) {
            continue;  // beyond what the strict reader takes (integers past 64 bits)
        }
        for (const Json& group : groups.as_array()) {
            Json prepared = group.at("schema");
            for (const Json& test : group.at("tests").as_array()) schema.add(schema_pair(prepared, "", test.at("data")));
        }
    }

    // Bundles: the fixture with every compression method and with its optional members
    // left out, archives of other ZIP writers, and one bundle of the example world.
    for (std::uint16_t method : {0, 8, 12, 14}) {
        ts::BundleFixture fixture = ts::valid_bundle({.shape = shape, .method = method});
        bundles.add(ts::zip_bytes(fixture.entries()));
    }
    bundles.add(ts::zip_bytes(ts::valid_bundle({.shape = shape, .vegetation = false, .catalog = false}).entries()));
    for (const fs::path& file : files_under(TESTDATA / "archives", ".zip")) bundles.add(contracts::read_file(file));
    if (!example_bundles.empty()) bundles.add(contracts::read_file(example_bundles.front()));

    // Heightmaps of the harness's 6 by 5 points: plain, interlaced, in several data chunks.
    const std::vector<std::uint16_t> samples = ts::smooth_terrain(6, 5);
    heightmap.add(ts::encode_png16(samples, 6, 5));
    heightmap.add(ts::encode_png16(samples, 6, 5, {.interlaced = true}));
    heightmap.add(ts::encode_png16(samples, 6, 5, {.idat_bytes = 8}));
    heightmap.add(ts::encode_png16(std::vector<std::uint16_t>(30, 65535), 6, 5));

    // Package files: the harness's own base package, each file behind the byte that picks it;
    // its heightfields and boundary document also behind the byte that picks their streaming
    // reader.
    const fs::path work = root / "package-base";
    fs::remove_all(work);
    contracts::set_schema_directory(SOURCE / "schemas");
    const fs::path base = fuzz::compile_base_package(work);
    const std::vector<std::string> files = fuzz::package_files(base);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string bytes = contracts::read_file(base / files[i]);
        package.add(std::string(1, static_cast<char>(i)) + bytes);
        json.add(bytes);
        if (files[i].starts_with("terrain/")) canonical.add(std::string(1, '\0') + bytes);
        if (files[i] == "boundaries.json") canonical.add(std::string(1, '\1') + bytes);
    }
    fs::remove_all(work);

    std::cout << "seeds: json " << json.count() << ", schema " << schema.count() << ", bundle " << bundles.count()
              << ", heightmap " << heightmap.count() << ", package " << package.count() << ", canonical "
              << canonical.count() << "\n";
    return 0;
}

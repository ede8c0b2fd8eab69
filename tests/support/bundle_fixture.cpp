// Valid bundles assembled from the minimal source documents, a 16-bit PNG of smooth
// terrain and the test ZIP writer.
#include "support/bundle_fixture.hpp"

#include <cmath>

#include "contracts/json_writer.hpp"
#include "support/png_writer.hpp"

namespace veldrane::test_support {

using contracts::Json;
using contracts::JsonObject;

// Rows run along z and points along x within a row, the order in which append_pass indexes
// samples. Equal arguments give equal samples, since nothing random enters.
std::vector<std::uint16_t> smooth_terrain(std::uint32_t points_x, std::uint32_t points_z) {
    std::vector<std::uint16_t> samples;
    // Widening the first factor makes the product 64-bit where size_t is, so large terrains do not
    // wrap at 32 bits.
    samples.reserve(std::size_t{points_x} * points_z);
    for (std::uint32_t z = 0; z < points_z; ++z)
        for (std::uint32_t x = 0; x < points_x; ++x) {
            // The leading double constant keeps the division out of integers. Five points give u =
            // 0, 1.2, 2.4, 3.6 and 4.8, so 6 itself is not reached.
            const double u = 6.0 * x / points_x, v = 5.0 * z / points_z;
            // The two waves add at most 0.45 either way, so height stays within 0.05 to 0.95 and
            // the samples within 3277 to 62258, which the 16-bit cast holds without wrapping.
            const double height = 0.5 + 0.25 * std::sin(u) * std::cos(v) + 0.2 * std::sin(0.5 * u + v);
            samples.push_back(static_cast<std::uint16_t>(std::lround(height * 65535.0)));
        }
    return samples;
}

namespace {

// Copies of each collection's first entity under new identifiers; single positions are
// spread over the terrain, outlines and lines keep the template's (valid) points.
void add_entities(Json& runtime, const test_support::TerrainShape& shape, std::size_t count) {
    // Each collection named here must already hold an entity to serve as template. A count of 8
    // adds two place regions, two land-use regions and one of each other kind.
    constexpr const char* COLLECTION_ORDER[] = {"place_regions", "land_use_regions", "roads",
                                                "hedgerows",     "prefab_instances", "vegetation_instances"};
    for (std::size_t k = 0; k < count; ++k) {
        Json& collection = runtime.at(COLLECTION_ORDER[k % 6]);
        Json entity = collection.as_array().front();
        // k runs across all collections, so no two extras share an identifier. References such as
        // frontage_road_id keep the template's value and still resolve.
        entity.as_object().set("id", Json("extra-" + std::to_string(k)));
        if (entity.as_object().contains("x_m")) {
            // Both fractions are below 1, so no position reaches the far edges. The first extra
            // prefab, k = 4, gets t = 0.676 and u = 176/997, about 0.177.
            const double t = static_cast<double>((k * 7919) % 1000) / 1000.0;
            const double u = static_cast<double>((k * 104729) % 997) / 997.0;
            entity.as_object().set("x_m", Json(shape.width_m() * t));
            entity.as_object().set("z_m", Json(shape.depth_m() * u));
        }
        collection.as_array().push_back(std::move(entity));
    }
}

}  // namespace

BundleFixture valid_bundle(const BundleOptions& options) {
    BundleFixture fixture;
    fixture.method = options.method;
    fixture.manifest = test_support::source_manifest(options.vegetation, options.catalog);
    fixture.runtime = test_support::runtime_scenery(options.shape);
    // Needs the runtime document in place, because its entities are the templates.
    add_entities(fixture.runtime, options.shape, options.extra_entities);
    fixture.metadata = test_support::terrain_metadata(options.shape);
    // When switched off, the document stays null and entries() skips it; the manifest got the same
    // flag, so its role is null too.
    if (options.vegetation) fixture.vegetation = test_support::imported_vegetation(options.shape, options.imported_objects);
    if (options.catalog) fixture.catalog = test_support::asset_catalog();
    fixture.points_x = static_cast<std::uint32_t>(options.shape.points_x);
    fixture.points_z = static_cast<std::uint32_t>(options.shape.points_z);
    fixture.samples = smooth_terrain(fixture.points_x, fixture.points_z);
    return fixture;
}

// Encodes afresh on each call, so edited samples show up. Throws std::invalid_argument if their
// number no longer equals points_x times points_z.
std::string BundleFixture::heightmap_png() const { return encode_png16(samples, points_x, points_z); }

std::vector<ZipEntry> BundleFixture::entries() const {
    std::vector<ZipEntry> result;
    const auto add = [&](std::string_view name, std::string bytes) {
        result.push_back(zip_entry(std::string(name), std::move(bytes), method));
    };
    add("bundle_manifest.json", contracts::json_bytes(manifest));
    add(test_support::RUNTIME_MEMBER, contracts::json_bytes(runtime));
    add(test_support::HEIGHTMAP_MEMBER, heightmap_png());
    add(test_support::METADATA_MEMBER, contracts::json_bytes(metadata));
    if (!vegetation.is_null()) add(test_support::VEGETATION_MEMBER, contracts::json_bytes(vegetation));
    if (!catalog.is_null()) add(test_support::CATALOG_MEMBER, contracts::json_bytes(catalog));
    return result;
}

void BundleFixture::write(const std::filesystem::path& path) const { write_zip(path, entries()); }

Json bundle_entry(const std::string& path, const std::string& id, std::int64_t row, std::int64_t column) {
    return JsonObject{{"id", Json(id)}, {"path", Json(path)}, {"row", Json(row)}, {"column", Json(column)}};
}

}  // namespace veldrane::test_support

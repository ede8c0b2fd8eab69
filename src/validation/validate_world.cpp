// The validate command: a package is read from its descriptor outwards, every file through
// its digest, and what the compiler decided is derived again from the descriptor alone: the
// lattice, each patch's terrain, each source's metadata, elevations and scenery, the world's
// bounds, the boundaries, the water regions and the report. Nothing is written.
#include "validation/validate_world.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "bundle/terrain.hpp"
#include "contracts/error.hpp"
#include "contracts/interrupt.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/large_buffer.hpp"
#include "contracts/safe_path.hpp"
#include "contracts/schema_catalog.hpp"
#include "contracts/utf_text.hpp"
#include "elevation/sea_level.hpp"
#include "validation/boundaries.hpp"
#include "validation/compiled_scenery.hpp"
#include "validation/document_limits.hpp"
#include "validation/heightfield.hpp"
#include "validation/integers.hpp"
#include "validation/lattice.hpp"
#include "validation/file_pieces.hpp"
#include "validation/package_reader.hpp"
#include "validation/scenery_items.hpp"
#include "validation/water_report.hpp"

namespace veldrane::validation {
namespace {

namespace fs = std::filesystem;
using contracts::Json;
using contracts::JsonObject;
using contracts::require;

// 2 x count - 1 lattice cells along an axis of count sources.
bool lattice_span(std::int64_t count, std::int64_t& span) {
    // For 3 sources the span is 5: source, strip, source, strip, source. False means that a step
    // overflowed and span must not be used.
    return !__builtin_mul_overflow(count, 2, &span) && !__builtin_sub_overflow(span, 1, &span);
}

// An ASCII letter, then ASCII letters, digits, underscores and hyphens: a namespace never
// holds the colon that separates the parts of a scenery identifier.
bool valid_namespace(const std::string& id) {
    // The ranges are spelled out so that the answer depends neither on the locale nor on the sign
    // of char.
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The empty test comes first because front() on an empty string is undefined.
    if (id.empty() || !letter(id.front())) return false;
    return std::all_of(id.begin(), id.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The descriptor's counts and cells become integers in place, so that the checks below and
// every reader of the validated descriptor (the preview, the exports) meet integers only.
void take_descriptor_integers(Json& descriptor) {
    take_integer(descriptor, "rows", "world");
    take_integer(descriptor, "columns", "world");
    contracts::JsonArray& patches = descriptor.at("patches").as_array();
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const std::string location = "world.patches." + std::to_string(i);
        take_integer(patches[i], "lattice_row", location);
        take_integer(patches[i], "lattice_column", location);
    }
    contracts::JsonArray& sources = descriptor.at("sources").as_array();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string location = "world.sources." + std::to_string(i);
        take_integer(sources[i], "row", location);
        take_integer(sources[i], "column", location);
    }
}

// The descriptor and the values drawn from it. The patch and lattice maps and the reference
// metadata hold pointers into descriptor, so it has to stay in place until the last check is done.
struct World {
    Json descriptor;
    int version = 1;
    std::string schema_file;
    Json policy;
    Json spacing;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
};

// Sources in descriptor order: layout cell, patch, metadata, uniformity, elevations and
// scenery. Returns the source patch identifiers and the first source's metadata.
struct SourceResult {
    std::unordered_set<std::string> source_patches;
    // Points into the descriptor's first source and is valid only while that descriptor is neither
    // moved nor changed.
    const Json* reference = nullptr;
};

SourceResult check_sources(World& world, PackageReader& reader, const PatchMap& patches, const HeightMap& heights,
                           const StatisticsMap& statistics) {
    SourceResult result;
    std::unordered_set<std::string> identifiers;
    std::set<Cell> cells;
    std::unordered_set<std::string> scenery_ids;

    for (Json& source : world.descriptor.at("sources").as_array()) {
        contracts::check_interrupt();
        const std::string& id = source.at("id").as_string();
        require(valid_namespace(id), "Invalid source namespace");
        const Cell cell{source.at("row").as_integer(), source.at("column").as_integer()};
        require(!identifiers.contains(id) && !cells.contains(cell), "Duplicate source identity or layout cell");
        require(cell.first >= 0 && cell.second >= 0 && cell.first < world.rows && cell.second < world.columns,
                "Source outside layout");
        identifiers.insert(id);
        cells.insert(cell);

        const auto patch = patches.find(source.at("patch_id").as_string());
        // Every patch's kind already agrees with its cell: one on even, even is a source patch.
        require(patch != patches.end() && patch->second->at("source_id") == Json(id) &&
                    patch->second->at("lattice_row") == Json(2 * cell.first) &&
                    patch->second->at("lattice_column") == Json(2 * cell.second),
                "Source patch mismatch");
        const Json& descriptor = *patch->second;
        result.source_patches.insert(patch->first);

        Json& metadata = source.at("terrain_metadata");
        bundle::validate_metadata(metadata);
        if (!result.reference) result.reference = &metadata;
        const Json& reference = *result.reference;
        for (std::string_view key : {"world_width_m", "world_depth_m", "terrain_spacing_m", "elevation_points"})
            require(metadata.at(key) == reference.at(key), "Sources are not uniform");
        require(metadata.at("terrain_spacing_m") == world.spacing, "Source/world spacing mismatch");

        const contracts::Grid& grid = *heights.at(patch->first);
        const Json& points = metadata.at("elevation_points");
        require(Json(grid.rows()) == points.at("z") && Json(grid.columns()) == points.at("x"),
                "Source metadata/sample dimensions disagree");

        const Json* elevations = &metadata;
        elevation::Elevation compiled;
        if (world.version == 2) {
            compiled = elevation::effective_elevation(metadata, world.policy);
            require(source.at("vertical_offset_m") == compiled.vertical_offset_m &&
                        source.at("compiled_elevation") == compiled.compiled_elevation,
                    "Source vertical offset/compiled elevation differs from policy");
            elevations = &compiled.compiled_elevation;
        }
        const double minimum = elevations->at("minimum_elevation_m").as_number();
        const double maximum = elevations->at("maximum_elevation_m").as_number();
        const double tolerance = std::max(1e-09, 1e-12 * std::max(std::fabs(minimum), std::fabs(maximum)));
        // The grid's lowest and highest heights, as its statistics found them.
        const Json& record = statistics.at(patch->first);
        const double low = record.at("minimum_elevation_m").as_real();
        const double high = record.at("maximum_elevation_m").as_real();
        require(low >= minimum - tolerance && high <= maximum + tolerance,
                "Source sample elevations exceed source encoding range");

        const Json& scenery = source.at("scenery");
        validate_compiled_scenery(reader.load_text(scenery), scenery.at("path").as_string(), world.schema_file, source,
                                  descriptor, grid, world.spacing, scenery_ids);
    }
    return result;
}

// A scenery document larger than this is not read ahead.
constexpr std::size_t PEEKED_SCENERY_BYTES = std::size_t{64} << 20;

// Where the scenery of the sources on `patch` samples its terrain, in metres south of the
// patch origin: every z_m of the scenery documents, read ahead of their turn and of every
// check. Only a guess at the rows to keep while the heightfield is read: a document that
// cannot be read gives none, and whatever the checks later sample elsewhere is read again.
std::vector<double> scenery_sample_z(PackageReader& reader, const Json& descriptor, const Json& patch) {
    std::vector<double> z_m;
    const double origin_z = patch.at("origin_m")[1].as_number();
    const std::function<void(const Json&)> collect = [&](const Json& value) {
        if (value.is_array()) {
            for (const Json& item : value.as_array()) collect(item);
        } else if (value.is_object()) {
            for (const auto& [key, member] : value.as_object()) {
                if (key == "z_m" && member.is_number()) z_m.push_back(member.as_number() - origin_z);
                collect(member);
            }
        }
    };
    for (const Json& source : descriptor.at("sources").as_array()) {
        if (source.at("patch_id") != patch.at("id")) continue;
        try {
            const Json& reference = source.at("scenery");
            const PackageFile file = reader.open_ahead(reference);
            if (file.size() > PEEKED_SCENERY_BYTES) continue;
            std::vector<char, contracts::LargeAllocator<char>> bytes;
            file.read_whole(bytes);
            const std::string_view text(bytes.data(), bytes.size());
            // An item at a time where the text allows, as the scenery's own check reads it.
            if (contracts::detect_json_encoding(text).encoding != contracts::TextEncoding::utf8) {
                collect(contracts::decode_json(text, "scenery"));
                continue;
            }
            collect(contracts::decode_json_handing_over(text, "scenery", SCENERY_ITEM_LISTS,
                                                        [&](std::size_t, const Json& item, std::size_t, std::size_t) {
                                                            collect(item);
                                                        }));
        } catch (const contracts::Interrupted&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // The file's own turn reports it.
        }
    }
    return z_m;
}

}  // namespace

ValidatedPackage validate_package(const fs::path& path, bool whole_grids) {
    const fs::path absolute = fs::absolute(path);
    const bool directory = fs::is_directory(absolute);
    const fs::path descriptor_path = directory ? absolute / "world.json" : absolute;
    const fs::path root = descriptor_path.parent_path();

    World world;
    world.descriptor = read_descriptor(descriptor_path);
    world.version = contracts::schema_version(world.descriptor);
    world.schema_file = "world-v" + std::to_string(world.version) + ".schema.json";
    contracts::validate_schema(world.descriptor, world.schema_file + "#world", "world");
    take_descriptor_integers(world.descriptor);

    const Json& descriptor = world.descriptor;
    const Json* policy = descriptor.find("sea_level_policy");
    world.policy = policy ? *policy : Json(JsonObject{{"mode", "preserve"}});
    world.spacing = descriptor.at("spacing_m");
    world.rows = descriptor.at("rows").as_integer();
    world.columns = descriptor.at("columns").as_integer();
    // The world schema refuses these already; positions and extents below assume them.
    require(world.spacing.as_number() > 0.0, "World spacing must be positive");

    // Counts that overflow cannot be the length of any list.
    std::int64_t sources_expected = 0, lattice_rows = 0, lattice_columns = 0, patches_expected = 0;
    require(!__builtin_mul_overflow(world.rows, world.columns, &sources_expected) &&
                Json(descriptor.at("sources").as_array().size()) == Json(sources_expected),
            "Source count disagrees with world layout");
    require(lattice_span(world.rows, lattice_rows) && lattice_span(world.columns, lattice_columns) &&
                !__builtin_mul_overflow(lattice_rows, lattice_columns, &patches_expected) &&
                Json(descriptor.at("patches").as_array().size()) == Json(patches_expected),
            "Patch count disagrees with world layout");

    PackageReader reader(root, descriptor_path.filename().string());
    PatchMap patches;
    LatticeMap lattice;
    HeightMap heights;
    StatisticsMap statistics;
    for (const Json& patch : descriptor.at("patches").as_array()) {
        contracts::check_interrupt();
        const Cell cell = check_patch_cell(patch, lattice_rows, lattice_columns, patches, lattice);
        // Later checks read a patch's outer lines and, on a source, its scenery's samples.
        const bool source = patch.at("kind") == Json("source");
        const std::vector<double> sample_z_m =
            !whole_grids && source ? scenery_sample_z(reader, descriptor, patch) : std::vector<double>{};
        PackageReader::Heightfield read =
            reader.load_heightfield(patch.at("terrain"), world.schema_file, patch, world.spacing, whole_grids, sample_z_m);
        const std::string& id = patch.at("id").as_string();
        patches.emplace(id, &patch);
        lattice.emplace(cell, &patch);
        heights.emplace(id, std::make_shared<contracts::Grid>(std::move(read.heights)));
        statistics.emplace(id, std::move(read.statistics));
    }

    const SourceResult sources = check_sources(world, reader, patches, heights, statistics);
    const std::int64_t gap = transition_cells(descriptor.at("transition_width_m"), world.spacing);
    validate_lattice(descriptor, lattice, *sources.reference, gap);

    const PackageReader::Boundaries boundaries =
        reader.load_boundaries(descriptor.at("boundaries"), world.schema_file, boundaries_limit(patches, heights));
    const contracts::JsonArray& edges = boundaries.document.at("edges").as_array();
    validate_boundaries(edges, boundaries.lines, patches, heights, world.spacing);
    validate_water(descriptor, world.policy, patches, sources.source_patches);

    const Json report = reader.load(descriptor.at("report"), world.schema_file, "report");
    validate_report(report, descriptor, world.version, world.policy, statistics, edges.size());

    JsonObject summary{
        {"name", descriptor.at("name")},
        {"source_count", descriptor.at("sources").as_array().size()},
        {"patch_count", patches.size()},
        {"boundary_count", edges.size()},
        {"warnings", report.at("warnings")},
    };
    if (world.version == 2) {
        summary.set("sea_level_policy", world.policy);
        summary.set("source_elevations", report.at("source_elevations"));
    }
    return ValidatedPackage{root, std::move(world.descriptor), std::move(heights), lattice_rows, lattice_columns,
                            std::move(summary)};
}

Json validate_world(const fs::path& path) { return std::move(validate_package(path, false).summary); }

}  // namespace veldrane::validation

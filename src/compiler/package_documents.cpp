// Builders of the package documents. Every position is an integer grid index times the
// spacing, so the validator re-derives bit-identical metres and integer spacing gives integers.
#include "compiler/package_documents.hpp"

#include "compiler/compile_world.hpp"
#include "geometry/placement.hpp"
#include "geometry/side.hpp"
#include "scenery/compile_scenery.hpp"

namespace veldrane::compiler {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {

// Keyed by the side's name. A side without an entry in the map is simply absent from the object,
// not null, and an empty map gives {}.
JsonObject side_map(const std::map<geometry::Side, std::string>& entries) {
    JsonObject object;
    for (const auto& [side, identifier] : entries) object.set(geometry::side_name(side), identifier);
    return object;
}

}  // namespace

// "heights_m" has to stay present and empty here: put_heightfield looks for the text
// "heights_m":[] in the encoded document and splices the rows in between its brackets. The point
// counts come from the same grid that supplies those rows, so pass that patch's grid to
// write_heightfield.
Json heightfield_document(const geometry::Patch& patch, const Json& spacing_m, int version) {
    // Dereferenced unchecked, so the patch must already have its heights.
    const contracts::Grid& heights = *patch.heights;
    return JsonObject{
        {"format", "terrain-world-heightfield"},
        {"schema_version", version},
        {"patch_id", patch.identifier},
        {"spacing_m", spacing_m},
        {"point_count_x", static_cast<long long>(heights.columns())},
        {"point_count_z", static_cast<long long>(heights.rows())},
        {"heights_m", JsonArray{}},
    };
}

// A patch without a source keeps the "source_id" member with a null value. water_region reads
// "source_id", "id" and "bounds_m" back out of this object, so renaming one of them here means
// changing it there too.
Json patch_descriptor(const geometry::Patch& patch, const Json& spacing_m, Json terrain) {
    return JsonObject{
        {"id", patch.identifier},
        {"kind", geometry::kind_name(patch.kind)},
        {"lattice_row", static_cast<long long>(patch.lattice_row)},
        {"lattice_column", static_cast<long long>(patch.lattice_column)},
        {"source_id", patch.source_id ? Json(*patch.source_id) : Json()},
        {"origin_m", geometry::origin_m(patch.grid_x, patch.grid_z, spacing_m)},
        {"bounds_m", geometry::bounds(patch.grid_x, patch.grid_z, static_cast<std::int64_t>(patch.nx()),
                                      static_cast<std::int64_t>(patch.nz()), spacing_m)},
        {"neighbours", side_map(patch.neighbours)},
        {"boundaries", side_map(patch.boundaries)},
        {"terrain", std::move(terrain)},
    };
}

// bundle.metadata is dereferenced unchecked and must be set.
Json source_entry(const bundle::Bundle& bundle, std::string_view patch_id, Json scenery,
                  const elevation::Elevation* elevation) {
    JsonObject entry{
        {"id", bundle.identifier},
        {"row", static_cast<long long>(bundle.row)},
        {"column", static_cast<long long>(bundle.column)},
        {"patch_id", patch_id},
        {"terrain_metadata", *bundle.metadata},
        {"provenance", bundle.provenance},
        {"scenery", std::move(scenery)},
    };
    // The two vertical members come and go together; without an elevation both are absent rather
    // than null.
    if (elevation) {
        entry.set("vertical_offset_m", elevation->vertical_offset_m);
        entry.set("compiled_elevation", elevation->compiled_elevation);
    }
    return entry;
}

// Needs a finished patch descriptor. Taking the members from it, instead of deriving them again,
// keeps the region's bounds identical to the patch's; a null source_id is carried over as null.
Json water_region(const Json& patch_descriptor, Json level_m) {
    return JsonObject{
        {"source_id", patch_descriptor.at("source_id")},
        {"patch_id", patch_descriptor.at("id")},
        {"bounds_m", patch_descriptor.at("bounds_m")},
        {"level_m", std::move(level_m)},
    };
}

// The order of the records matters: put_boundaries pairs them with their lines by position and
// throws std::logic_error when the two counts differ.
Json boundary_document(JsonArray edges, int version) {
    JsonObject document{{"format", "terrain-world-boundaries"}, {"schema_version", version}};
    // Set apart from the list above, whose members are copied: the records are moved in.
    document.set("edges", std::move(edges));
    return document;
}

// source_count is computed, not counted: 2 rows of 3 columns give 6. That holds because
// load_layout accepts only a full rectangle of cells.
Json report_skeleton(const WorldShape& shape, std::int64_t patch_count, std::int64_t boundary_count) {
    JsonObject report{
        {"format", "terrain-world-report"},
        {"schema_version", shape.version},
        {"compiler_version", COMPILER_VERSION},
        {"patch_count", static_cast<long long>(patch_count)},
        {"source_count", static_cast<long long>(shape.rows * shape.columns)},
        {"boundary_count", static_cast<long long>(boundary_count)},
        {"steep_slope_degrees", shape.steep_slope_degrees},
        {"patch_statistics", JsonArray{}},
        {"warnings", JsonArray{}},
    };
    // The list members start empty, while the policy is already final. In any other version
    // neither member exists.
    if (shape.version == 2) {
        report.set("sea_level_policy", shape.sea_level_policy);
        report.set("source_elevations", JsonArray{});
    }
    return report;
}

// The transition width written here is derived from gap_cells, so it agrees with the bounds, which
// use the same gap.
Json world_skeleton(const WorldShape& shape) {
    // n samples span n - 1 cells, and gaps lie only between neighbouring sources. With 3 columns,
    // 101 points and a gap of 10 cells: 3 * 100 + 2 * 10 = 320 cells. Zero columns would make the
    // gap term negative; load_layout rejects a layout without bundles.
    const std::int64_t cells_x = shape.columns * (shape.points_x - 1) + (shape.columns - 1) * shape.gap_cells;
    // The same along Z; a single row has no gap term, so 101 points give 100 cells.
    const std::int64_t cells_z = shape.rows * (shape.points_z - 1) + (shape.rows - 1) * shape.gap_cells;
    JsonObject world{
        {"format", "terrain-world"},
        {"schema_version", shape.version},
        {"compiler_version", COMPILER_VERSION},
        {"name", shape.name},
        {"coordinate_system", scenery::COORDINATES},
        {"origin", "northwest"},
        {"grid_layout", GRID_LAYOUT},
        {"cell_diagonal", DIAGONAL},
        {"height_interpolation", "northwest-southeast-triangles"},
        {"spacing_m", shape.spacing_m},
        {"transition_width_m", geometry::metres(shape.gap_cells, shape.spacing_m)},
        {"rows", static_cast<long long>(shape.rows)},
        {"columns", static_cast<long long>(shape.columns)},
        {"bounds_m", JsonObject{{"min_x", 0},
                                {"min_z", 0},
                                {"max_x", geometry::metres(cells_x, shape.spacing_m)},
                                {"max_z", geometry::metres(cells_z, shape.spacing_m)}}},
        {"patches", JsonArray{}},
        {"sources", JsonArray{}},
        {"water_regions", JsonArray{}},
    };
    // Uses the same condition and value as report_skeleton, so both documents state one policy.
    if (shape.version == 2) world.set("sea_level_policy", shape.sea_level_policy);
    return world;
}

}  // namespace veldrane::compiler

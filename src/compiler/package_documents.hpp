// The documents of a world package other than compiled scenery: heightfields, patch
// descriptors, source entries, water regions, the boundary document, and the report and
// world descriptor skeletons. docs/package-format.md describes them for consumers.
#pragma once

#include <cstdint>
#include <string_view>

#include "bundle/bundle.hpp"
#include "contracts/json.hpp"
#include "elevation/sea_level.hpp"
#include "geometry/patch.hpp"

namespace veldrane::compiler {

inline constexpr std::string_view GRID_LAYOUT = "Rows increase along +Z; columns increase along +X.";
inline constexpr std::string_view DIAGONAL = "Each cell is divided from northwest to southeast.";

// What the world descriptor and report are made from, known before any file is written.
struct WorldShape {
    int version = 1;
    contracts::Json name;
    contracts::Json spacing_m;  // as read, keeping its number kind
    std::int64_t gap_cells = 0;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::int64_t points_x = 0;  // samples per source row
    std::int64_t points_z = 0;
    contracts::Json sea_level_policy;  // the layout's, or {"mode": "preserve"}
    contracts::Json steep_slope_degrees;
};

// The heightfield of a patch with an empty "heights_m": the rows, row 0 the north edge, are
// the patch's grid, which PackageWriter::write_heightfield streams into the text.
contracts::Json heightfield_document(const geometry::Patch& patch, const contracts::Json& spacing_m, int version);

// The patch's place in the lattice and the world, its neighbours and boundaries, and the
// reference to its heightfield file.
contracts::Json patch_descriptor(const geometry::Patch& patch, const contracts::Json& spacing_m,
                                 contracts::Json terrain);

// A source entry; `elevation` is null in version 1, where the entry has no vertical members.
contracts::Json source_entry(const bundle::Bundle& bundle, std::string_view patch_id, contracts::Json scenery,
                             const elevation::Elevation* elevation);

// The water region over a patch descriptor's bounds.
contracts::Json water_region(const contracts::Json& patch_descriptor, contracts::Json level_m);

// The boundary document around its records; records with empty lines are what
// PackageWriter::write_boundaries fills.
contracts::Json boundary_document(contracts::JsonArray edges, int version);

// The report with its counts, and the world descriptor with its grid and bounds; their lists
// (patches, sources, water regions, statistics, warnings, source elevations) start empty and
// the world's two file references are filled in last.
contracts::Json report_skeleton(const WorldShape& shape, std::int64_t patch_count, std::int64_t boundary_count);
contracts::Json world_skeleton(const WorldShape& shape);

}  // namespace veldrane::compiler

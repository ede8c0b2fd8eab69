// What the html page draws, as the page reads it: a JSON description of the world (its grid,
// patches, water, colour ramp and the layout of the binary sections) and one binary block of
// little-endian arrays (docs/export.md, "html", lists the sections).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/json.hpp"
#include "export/world.hpp"

namespace veldrane::exporter {

struct PageData {
    contracts::Json description;
    std::string binary;  // the sections, each starting at a multiple of 8 bytes
    std::int64_t stride = 1;
    std::int64_t drawn_columns = 0;
    std::int64_t drawn_rows = 0;
    std::uint64_t terrain_triangles = 0;
    std::size_t scenery_items = 0;  // placed items and lines
};

// What the page's data will be, found before any of it is made: the drawn grid at the
// smallest stride that keeps it within `max_vertices` (MIN_MAX_VERTICES to MAX_MAX_VERTICES
// of html_grid.hpp), the draped lines' points (draped once to count them) and the binary
// block's exact length. CompilerError when the roads and hedgerows pass MAX_DRAPED_POINTS.
struct PagePlan {
    std::int64_t stride = 1;
    std::vector<std::int64_t> columns, rows;  // the drawn world grid indices
    std::uint64_t line_points = 0;
    std::uint64_t data_bytes = 0;
};
PagePlan plan_page(const World& world, std::uint64_t max_vertices);

// The world's page data as planned.
PageData page_data(const World& world, const PagePlan& plan);

}  // namespace veldrane::exporter

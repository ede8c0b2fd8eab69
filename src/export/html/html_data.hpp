// What the html page draws, as the page reads it: a JSON description of the world (its grid,
// patches, water, colour ramp and the layout of the binary sections) and one binary block of
// little-endian arrays (docs/export.md, "html", lists the sections).
#pragma once

#include <cstdint>
#include <string>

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

// The world's page data at the smallest stride that keeps the drawn grid within
// `max_vertices` (MIN_MAX_VERTICES to MAX_MAX_VERTICES of html_grid.hpp).
PageData page_data(const World& world, std::uint64_t max_vertices);

}  // namespace veldrane::exporter

// The html format: one self-contained page that draws the world with three.js, its data,
// scripts and style inside it (docs/export.md describes the page and its test contract).
#pragma once

#include <cstdint>
#include <filesystem>

#include "export/world.hpp"

namespace veldrane::exporter {

// The most characters of base64 the page's data may take: the longest string Chromium's
// JavaScript engine holds (2^29 - 24), which the page's script reads the data into.
inline constexpr std::uint64_t MAX_PAGE_DATA_TEXT = (std::uint64_t{1} << 29) - 24;

struct HtmlSummary {
    std::uint64_t bytes = 0;
    std::size_t patches = 0;
    std::int64_t stride = 1;
    std::int64_t drawn_columns = 0;
    std::int64_t drawn_rows = 0;
    std::uint64_t terrain_triangles = 0;
    std::size_t scenery_items = 0;
};

// Writes the page as a new file at `output` (whose directory exists) through
// contracts::NewFile, drawing at most `max_vertices` terrain vertices (html_grid.hpp). The
// data's length is known before any of it is made: CompilerError when its base64 text could
// pass MAX_PAGE_DATA_TEXT, or when the roads and hedgerows pass MAX_DRAPED_POINTS.
HtmlSummary write_html(const World& world, const std::filesystem::path& output, std::uint64_t max_vertices);

}  // namespace veldrane::exporter

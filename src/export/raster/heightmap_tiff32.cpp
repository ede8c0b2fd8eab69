// The tiff32 heightmap: the world grid's heights rounded once to float32, written as a
// GeoTIFF in the world frame and published as a new file.
#include <string>
#include <vector>

#include "contracts/interrupt.hpp"
#include "contracts/json_writer.hpp"
#include "contracts/progress.hpp"
#include "export/output_file.hpp"
#include "export/raster/geotiff.hpp"
#include "export/raster/heightmap.hpp"

namespace veldrane::exporter {

// Streams a world grid's heights into a float32 TIFF one row at a time, so memory use grows with
// the grid's width and not its area. write_tiff32 drives the whole export: it settles the layout,
// opens the output, has write_heights_tiff send the rows, then finishes the file and returns the
// figures that tiff32_line puts into words. The TIFF writer must finish before the output file
// does, since it writes through that file. The layout's BigTIFF choice is made once and serves
// both the writer and the summary.
bool tiff32_needs_big_tiff(std::int64_t points_x, std::int64_t points_z) {
    return float_tiff_needs_big_tiff(points_x, points_z);
}

FloatTiffLayout heights_tiff_layout(const WorldGrid& grid, bool force_big_tiff) {
    FloatTiffLayout layout{grid.points_x(), grid.points_z(), grid.spacing_m(), {}, false};
    // Forcing can only turn BigTIFF on: a grid that needs it gets it even when force_big_tiff is
    // false.
    layout.big_tiff = force_big_tiff || float_tiff_needs_big_tiff(layout.points_x, layout.points_z);
    layout.description = "Heights of a terrain world's grid vertices in metres, as float32. Row 0 is the north edge, "
                         "column 0 the west edge; vertices lie spacing_m = " +
                         contracts::float_text(layout.spacing_m) + " m apart.";
    return layout;
}

void write_heights_tiff(const WorldGrid& grid, OutputFile& file, const FloatTiffLayout& layout) {
    FloatTiffWriter writer(file, layout);
    const auto width = static_cast<std::size_t>(grid.points_x());
    std::vector<double> heights(width);
    std::vector<float> row(width);
    for (std::int64_t z = 0; z < grid.points_z(); ++z) {
        contracts::check_interrupt();
        contracts::progress("writing row", static_cast<std::size_t>(z + 1), static_cast<std::size_t>(grid.points_z()));
        grid.row_heights(z, heights.data());
        // This is the one place where precision is lost; the heights are doubles up to here.
        for (std::size_t x = 0; x < width; ++x) row[x] = static_cast<float>(heights[x]);
        writer.write_row(row.data());
    }
    writer.finish();
}

HeightmapSummary write_tiff32(const WorldGrid& grid, const std::filesystem::path& output, bool force_big_tiff) {
    const FloatTiffLayout layout = heights_tiff_layout(grid, force_big_tiff);
    OutputFile file(output);
    write_heights_tiff(grid, file, layout);
    contracts::progress("flushing the file to disk");
    // Reached only when every row and the writer's own finish went through, because an exception
    // on the way leaves before this call.
    file.finish();
    // The lowest and highest come from the grid as it holds them, not from the rounded float32
    // samples.
    return {grid.points_x(), grid.points_z(), grid.spacing_m(), grid.lowest_m(), grid.highest_m(), layout.big_tiff};
}

std::string tiff32_line(const std::filesystem::path& output, const HeightmapSummary& summary) {
    return "Wrote " + output.string() + " (tiff32" + (summary.big_tiff ? ", BigTIFF" : "") + ", " +
           std::to_string(summary.points_x) + " x " + std::to_string(summary.points_z) + " vertices at spacing " +
           contracts::float_text(summary.spacing_m) + " m; heights " + contracts::float_text(summary.lowest_m) +
           " to " + contracts::float_text(summary.highest_m) + " m as float32).";
}

}  // namespace veldrane::exporter

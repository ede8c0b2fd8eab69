// The drawn grid's heights go into the page as the package's own doubles, so that at stride 1
// the page's surface is the package's, bit for bit; normals (by the export's normal rule) as
// two signed bytes, their upward component implied; scenery, lines and patch outlines as
// float32 positions in the frame of the glb (the world's centre vertex at the origin).
#include "export/html/html_data.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "contracts/interrupt.hpp"
#include "contracts/progress.hpp"
#include "export/drape.hpp"
#include "export/gltf/gltf_frame.hpp"
#include "export/html/html_grid.hpp"
#include "preview/render.hpp"

namespace veldrane::exporter {

using contracts::Json;
using contracts::JsonArray;
using contracts::JsonObject;

namespace {

static_assert(std::endian::native == std::endian::little, "the page reads little-endian arrays, as this machine writes");

constexpr int RAMP_ENTRIES = 256;

// Sections appended one after the other, each starting at a multiple of 8 bytes so that the
// page can view it as a typed array in place.
class Sections {
public:
    explicit Sections(std::string& binary) : binary_(binary) {}

    template <class T>
    void add(const char* name, const std::vector<T>& values) {
        binary_.resize((binary_.size() + 7) / 8 * 8, '\0');
        directory_.set(name, JsonArray{Json(binary_.size()), Json(values.size())});
        const std::size_t at = binary_.size();
        binary_.resize(at + values.size() * sizeof(T));
        if (!values.empty()) std::memcpy(binary_.data() + at, values.data(), values.size() * sizeof(T));
    }
    JsonObject directory() { return std::move(directory_); }

private:
    std::string& binary_;
    JsonObject directory_;
};

std::int8_t signed_byte(double component) { return static_cast<std::int8_t>(std::nearbyint(component * 127.0)); }

// Polylines as float32 positions, a point count and a kind per line.
struct Polylines {
    std::vector<float> positions;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint8_t> kinds;

    void add_point(const GltfFrame& frame, double x_m, double y_m, double z_m) {
        const auto [x, y, z] = frame.position(x_m, y_m, z_m);
        positions.insert(positions.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    }
    void end_line(std::size_t points_before, std::uint8_t kind) {
        counts.push_back(static_cast<std::uint32_t>(positions.size() / 3 - points_before));
        kinds.push_back(kind);
    }
};

// Each patch's border once around, at the drawn grid's columns and rows where they meet it
// and at its corners, with the heights of its vertices.
Polylines patch_outlines(const WorldGrid& grid, const GltfFrame& frame, std::int64_t stride) {
    Polylines outlines;
    const double spacing = grid.spacing_m();
    for (const TerrainPatch& patch : grid.patches()) {
        contracts::check_interrupt();
        const std::int64_t west = patch.grid_x, east = patch.grid_x + patch.nx() - 1;
        const std::int64_t north = patch.grid_z, south = patch.grid_z + patch.nz() - 1;
        // The indices of one side from `from` to `to`, either way round: both ends, and the
        // multiples of the stride between them.
        const auto side = [&](std::int64_t from, std::int64_t to) {
            std::vector<std::int64_t> indices{from};
            const std::int64_t step = from < to ? 1 : -1;
            for (std::int64_t i = from + step; i != to; i += step)
                if (i % stride == 0) indices.push_back(i);
            return indices;  // `to` starts the next side
        };
        const std::size_t before = outlines.positions.size() / 3;
        const auto point = [&](std::int64_t x, std::int64_t z) {
            outlines.add_point(frame, static_cast<double>(x) * spacing, grid.height(x, z), static_cast<double>(z) * spacing);
        };
        for (const std::int64_t x : side(west, east)) point(x, north);
        for (const std::int64_t z : side(north, south)) point(east, z);
        for (const std::int64_t x : side(east, west)) point(x, south);
        for (const std::int64_t z : side(south, north)) point(west, z);
        point(west, north);
        outlines.end_line(before, static_cast<std::uint8_t>(patch.kind));
    }
    return outlines;
}

}  // namespace

PageData page_data(const World& world, std::uint64_t max_vertices) {
    const WorldGrid& grid = world.grid;
    const GltfFrame frame(grid);
    PageData data;
    data.stride = choose_stride(grid.points_x(), grid.points_z(), max_vertices);
    const std::vector<std::int64_t> columns = drawn_indices(grid.points_x(), data.stride);
    const std::vector<std::int64_t> rows = drawn_indices(grid.points_z(), data.stride);
    data.drawn_columns = static_cast<std::int64_t>(columns.size());
    data.drawn_rows = static_cast<std::int64_t>(rows.size());
    data.terrain_triangles = 2 * static_cast<std::uint64_t>(columns.size() - 1) * (rows.size() - 1);

    const std::size_t vertices = columns.size() * rows.size();
    std::vector<double> heights(vertices);
    std::vector<std::int8_t> normals(2 * vertices);
    std::vector<double> world_row(static_cast<std::size_t>(grid.points_x()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        contracts::check_interrupt();
        contracts::progress("sampling the drawn grid", r + 1, rows.size());
        grid.row_heights(rows[r], world_row.data());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t vertex = r * columns.size() + c;
            heights[vertex] = world_row[static_cast<std::size_t>(columns[c])];
            const Normal normal = normal_at(world, columns[c], rows[r]);
            normals[2 * vertex] = signed_byte(normal.x);
            normals[2 * vertex + 1] = signed_byte(normal.z);
        }
    }

    std::vector<float> markers;
    std::vector<std::uint8_t> marker_kinds;
    for (const PlacedItem& item : world.scenery.placed) {
        const auto [x, y, z] = frame.position(item.x_m, item.terrain_y_m, item.z_m);
        markers.insert(markers.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
        marker_kinds.push_back(static_cast<std::uint8_t>(item.kind));
    }
    Polylines lines;
    for (const SceneryLine& line : world.scenery.lines) {
        contracts::check_interrupt();
        const std::size_t before = lines.positions.size() / 3;
        for (const DrapedPoint& point : drape(grid, line.points)) lines.add_point(frame, point.x_m, point.y_m, point.z_m);
        lines.end_line(before, static_cast<std::uint8_t>(line.kind));
    }
    data.scenery_items = world.scenery.placed.size() + world.scenery.lines.size();
    const Polylines outlines = patch_outlines(grid, frame, data.stride);

    Sections sections(data.binary);
    sections.add("heights", heights);
    sections.add("markers", markers);
    sections.add("lines", lines.positions);
    sections.add("outlines", outlines.positions);
    sections.add("line_counts", lines.counts);
    sections.add("outline_counts", outlines.counts);
    sections.add("normals", normals);
    sections.add("marker_kinds", marker_kinds);
    sections.add("line_kinds", lines.kinds);
    sections.add("outline_kinds", outlines.kinds);

    JsonArray patches;
    for (const TerrainPatch& patch : grid.patches())
        patches.push_back(JsonObject{{"id", patch.id},
                                     {"kind", geometry::kind_name(patch.kind)},
                                     {"lattice_row", patch.lattice_row},
                                     {"lattice_column", patch.lattice_column},
                                     {"grid_x", patch.grid_x},
                                     {"grid_z", patch.grid_z},
                                     {"points_x", patch.nx()},
                                     {"points_z", patch.nz()}});
    JsonArray water;
    for (const WaterRegion& region : world.water)
        water.push_back(JsonObject{{"patch", region.patch}, {"level_m", region.level_m}});
    JsonArray ramp;
    for (int i = 0; i < RAMP_ENTRIES; ++i) {
        const preview::Rgb colour = preview::elevation_colour(static_cast<double>(i) / (RAMP_ENTRIES - 1));
        ramp.push_back(JsonArray{Json(static_cast<int>(colour.r)), Json(static_cast<int>(colour.g)),
                                 Json(static_cast<int>(colour.b))});
    }
    data.description = JsonObject{
        {"name", world.name},
        {"spacing_m", grid.spacing_m()},
        {"points", JsonArray{Json(grid.points_x()), Json(grid.points_z())}},
        {"centre", JsonArray{Json(frame.centre_x()), Json(frame.centre_z())}},
        {"stride", data.stride},
        {"lowest_m", grid.lowest_m()},
        {"highest_m", grid.highest_m()},
        {"patches", std::move(patches)},
        {"water", std::move(water)},
        {"ramp", std::move(ramp)},
        {"scenery_items", data.scenery_items},
        // The names of the kind codes of outline_kinds, marker_kinds and line_kinds.
        {"kinds", JsonObject{{"outline", JsonArray{Json(geometry::kind_name(geometry::PatchKind::source)),
                                                   Json(geometry::kind_name(geometry::PatchKind::transition)),
                                                   Json(geometry::kind_name(geometry::PatchKind::corner))}},
                             {"marker", JsonArray{Json(kind_name(PlacedKind::prefab)), Json(kind_name(PlacedKind::vegetation)),
                                                  Json(kind_name(PlacedKind::imported_vegetation))}},
                             {"line", JsonArray{Json(kind_name(LineKind::road)), Json(kind_name(LineKind::hedgerow))}}}},
        {"sections", sections.directory()},
    };
    return data;
}

}  // namespace veldrane::exporter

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

// Sections laid one after the other into a block of known length, each starting at a
// multiple of 8 bytes so that the page can view it as a typed array in place; each is filled
// where it lies.
class Sections {
public:
    explicit Sections(std::string* binary) : binary_(binary) {}

    // Room for `count` values of T, filled by the caller; the block grows only when measuring
    // (no binary).
    template <class T>
    T* add(const char* name, std::size_t count) {
        at_ = (at_ + 7) / 8 * 8;
        directory_.set(name, JsonArray{Json(at_), Json(count)});
        const std::size_t start = at_;
        at_ += count * sizeof(T);
        if (binary_ == nullptr) return nullptr;
        if (at_ > binary_->size()) throw std::logic_error("page data longer than measured");
        return reinterpret_cast<T*>(binary_->data() + start);
    }
    template <class T>
    void add(const char* name, const std::vector<T>& values) {
        T* room = add<T>(name, values.size());
        if (room != nullptr && !values.empty()) std::memcpy(room, values.data(), values.size() * sizeof(T));
    }
    std::uint64_t bytes() const { return at_; }
    JsonObject directory() { return std::move(directory_); }

private:
    std::string* binary_;
    std::size_t at_ = 0;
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

// The sections in their order, with their places; with `binary` null only the places are
// found, and the block's length.
JsonObject lay_sections(const World& world, const PagePlan& plan, std::string* binary, std::uint64_t& bytes) {
    const WorldGrid& grid = world.grid;
    const GltfFrame frame(grid);
    const std::vector<std::int64_t>& columns = plan.columns;
    const std::vector<std::int64_t>& rows = plan.rows;
    const std::size_t vertices = columns.size() * rows.size();
    const std::size_t placed = world.scenery.placed.size(), lines = world.scenery.lines.size();
    const Polylines outlines = patch_outlines(grid, frame, plan.stride);
    Sections sections(binary);
    double* heights = sections.add<double>("heights", vertices);
    float* markers = sections.add<float>("markers", 3 * placed);
    float* line_positions = sections.add<float>("lines", 3 * plan.line_points);
    sections.add("outlines", outlines.positions);
    std::uint32_t* line_counts = sections.add<std::uint32_t>("line_counts", lines);
    sections.add("outline_counts", outlines.counts);
    std::int8_t* normals = sections.add<std::int8_t>("normals", 2 * vertices);
    std::uint8_t* marker_kinds = sections.add<std::uint8_t>("marker_kinds", placed);
    std::uint8_t* line_kinds = sections.add<std::uint8_t>("line_kinds", lines);
    sections.add("outline_kinds", outlines.kinds);
    bytes = sections.bytes();
    if (binary == nullptr) return sections.directory();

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
    for (std::size_t i = 0; i < placed; ++i) {
        const PlacedItem& item = world.scenery.placed[i];
        const auto [x, y, z] = frame.position(item.x_m, item.terrain_y_m, item.z_m);
        for (const double value : {x, y, z}) *markers++ = static_cast<float>(value);
        marker_kinds[i] = static_cast<std::uint8_t>(item.kind);
    }
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const SceneryLine& line = world.scenery.lines[i];
        contracts::progress("draping line", i + 1, lines);
        std::uint32_t count = 0;
        drape(grid, line.points, [&](const DrapedPoint& point, DrapedPlace) {
            if (++written > plan.line_points) throw std::logic_error("line points differ from their count");
            const auto [x, y, z] = frame.position(point.x_m, point.y_m, point.z_m);
            for (const double value : {x, y, z}) *line_positions++ = static_cast<float>(value);
            ++count;
        });
        line_counts[i] = count;
        line_kinds[i] = static_cast<std::uint8_t>(line.kind);
    }
    if (written != plan.line_points) throw std::logic_error("line points differ from their count");
    return sections.directory();
}

}  // namespace

PagePlan plan_page(const World& world, std::uint64_t max_vertices) {
    const WorldGrid& grid = world.grid;
    require_line_budget(grid.spacing_m(), world.scenery);
    PagePlan plan;
    plan.stride = choose_stride(grid.points_x(), grid.points_z(), max_vertices);
    plan.columns = drawn_indices(grid.points_x(), plan.stride);
    plan.rows = drawn_indices(grid.points_z(), plan.stride);
    for (std::size_t i = 0; i < world.scenery.lines.size(); ++i) {
        contracts::progress("counting line points", i + 1, world.scenery.lines.size());
        drape(grid, world.scenery.lines[i].points, [&](const DrapedPoint&, DrapedPlace) { ++plan.line_points; });
    }
    lay_sections(world, plan, nullptr, plan.data_bytes);
    return plan;
}

PageData page_data(const World& world, const PagePlan& plan) {
    const WorldGrid& grid = world.grid;
    const GltfFrame frame(grid);
    PageData data;
    data.stride = plan.stride;
    data.drawn_columns = static_cast<std::int64_t>(plan.columns.size());
    data.drawn_rows = static_cast<std::int64_t>(plan.rows.size());
    data.terrain_triangles = 2 * static_cast<std::uint64_t>(plan.columns.size() - 1) * (plan.rows.size() - 1);
    data.scenery_items = world.scenery.placed.size() + world.scenery.lines.size();
    data.binary.resize(plan.data_bytes);
    std::uint64_t bytes = 0;
    JsonObject directory = lay_sections(world, plan, &data.binary, bytes);
    if (bytes != plan.data_bytes) throw std::logic_error("page data differs from its plan");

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
        {"sections", std::move(directory)},
    };
    return data;
}

}  // namespace veldrane::exporter

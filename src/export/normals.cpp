// Normals by the rule of normals.hpp. The stencil is the one the compiler differentiates a
// source patch with, in the same operation order, so on a source patch's own seams it gives
// the record's normal exactly; on strips and corner patches the records carry the Hermite
// surface's slopes, and the angle to the inner neighbours measures how well both agree.
#include "export/normals.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "contracts/interrupt.hpp"

namespace veldrane::exporter {

namespace {

std::uint64_t key(std::int64_t x, std::int64_t z) {
    return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(z);
}

// The upward unit normal of a surface with these slopes, as the boundary records compute it.
Normal surface_normal(double dx, double dz) {
    const double length = std::sqrt(dx * dx + 1.0 + dz * dz);
    return {-dx / length, 1.0 / length, -dz / length};
}

// The difference along one axis at sample k of n, the values `step` apart in memory.
double difference(const double* h, std::size_t k, std::size_t n, std::size_t step, double spacing_m,
                  double two_spacing_m) {
    if (k == 0) return (h[step] - h[0]) / spacing_m;
    if (k + 1 == n) return (h[0] - h[-static_cast<std::ptrdiff_t>(step)]) / spacing_m;
    return (h[step] - h[-static_cast<std::ptrdiff_t>(step)]) / two_spacing_m;
}

double angle_deg(const Normal& a, const Normal& b) {
    const double cx = a.y * b.z - a.z * b.y;
    const double cy = a.z * b.x - a.x * b.z;
    const double cz = a.x * b.y - a.y * b.x;
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * (180.0 / std::numbers::pi);
}

bool on_border(const TerrainPatch& patch, std::size_t row, std::size_t column) {
    return row == 0 || column == 0 || row + 1 == patch.heights.rows() || column + 1 == patch.heights.columns();
}

const Normal* seam_at(const TerrainPatch& patch, const SeamNormals& seams, std::size_t row, std::size_t column) {
    if (!on_border(patch, row, column)) return nullptr;  // only a patch's border lies on a seam
    return seams.find(patch.grid_x + static_cast<std::int64_t>(column), patch.grid_z + static_cast<std::int64_t>(row));
}

}  // namespace

SeamNormals::SeamNormals(const contracts::Json& edges, double spacing_m) {
    for (const contracts::Json& record : edges.as_array()) {
        const contracts::Json& origin = record.at("origin_m");
        const std::int64_t x = grid_index(origin[0].as_number(), spacing_m);
        const std::int64_t z = grid_index(origin[1].as_number(), spacing_m);
        const bool along_x = record.at("axis").as_string() == "x";
        const contracts::JsonArray& normals = record.at("normals").as_array();
        for (std::size_t i = 0; i < normals.size(); ++i) {
            const auto offset = static_cast<std::int64_t>(i);
            const contracts::Json& n = normals[i];
            normals_.emplace(along_x ? key(x + offset, z) : key(x, z + offset),
                             Normal{n[0].as_number(), n[1].as_number(), n[2].as_number()});
        }
    }
}

const Normal* SeamNormals::find(std::int64_t x, std::int64_t z) const {
    const auto found = normals_.find(key(x, z));
    return found == normals_.end() ? nullptr : &found->second;
}

Normal stencil_normal(const contracts::Grid& heights, double spacing_m, std::size_t row, std::size_t column) {
    const double two_spacing_m = 2.0 * spacing_m;  // formed before the division, as the compiler does
    const double* h = heights.row(row) + column;
    const double dx = difference(h, column, heights.columns(), 1, spacing_m, two_spacing_m);
    const double dz = difference(h, row, heights.rows(), heights.columns(), spacing_m, two_spacing_m);
    return surface_normal(dx, dz);
}

Normal vertex_normal(const TerrainPatch& patch, const SeamNormals& seams, double spacing_m, std::size_t row,
                     std::size_t column) {
    if (const Normal* seam = seam_at(patch, seams, row, column)) return *seam;
    return stencil_normal(patch.heights, spacing_m, row, column);
}

void row_normals(const TerrainPatch& patch, const SeamNormals& seams, double spacing_m, std::size_t row,
                 Normal* out) {
    const std::size_t columns = patch.heights.columns();
    const bool border_row = row == 0 || row + 1 == patch.heights.rows();
    for (std::size_t column = 0; column < columns; ++column) {
        const bool border = border_row || column == 0 || column + 1 == columns;
        out[column] = border ? vertex_normal(patch, seams, spacing_m, row, column)
                             : stencil_normal(patch.heights, spacing_m, row, column);
    }
}

double largest_seam_angle_deg(const WorldGrid& grid, const SeamNormals& seams) {
    double largest = 0.0;
    for (const TerrainPatch& patch : grid.patches()) {
        contracts::check_interrupt();
        const std::size_t rows = patch.heights.rows(), columns = patch.heights.columns();
        const auto visit = [&](std::size_t row, std::size_t column) {
            const Normal* seam = seam_at(patch, seams, row, column);
            if (seam == nullptr) return;
            const auto neighbour = [&](std::size_t r, std::size_t c) {
                if (seam_at(patch, seams, r, c) != nullptr) return;
                largest = std::max(largest, angle_deg(*seam, stencil_normal(patch.heights, grid.spacing_m(), r, c)));
            };
            if (row > 0) neighbour(row - 1, column);
            if (row + 1 < rows) neighbour(row + 1, column);
            if (column > 0) neighbour(row, column - 1);
            if (column + 1 < columns) neighbour(row, column + 1);
        };
        for (std::size_t column = 0; column < columns; ++column) {
            visit(0, column);
            visit(rows - 1, column);
        }
        for (std::size_t row = 1; row + 1 < rows; ++row) {
            visit(row, 0);
            visit(row, columns - 1);
        }
    }
    return largest;
}

}  // namespace veldrane::exporter

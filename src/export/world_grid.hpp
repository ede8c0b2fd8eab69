// The terrain of a validated package as one world grid: every patch's heights on the grid
// indices they occupy, so that a vertex shared by several patches is one vertex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/grid.hpp"
#include "geometry/patch.hpp"

namespace veldrane::exporter {

struct TerrainPatch {
    std::string id;
    geometry::PatchKind kind = geometry::PatchKind::source;
    std::optional<std::string> source_id;  // sources only
    std::int64_t lattice_row = 0;
    std::int64_t lattice_column = 0;
    std::int64_t grid_x = 0;  // world index of the northwest sample: round(origin_m / spacing)
    std::int64_t grid_z = 0;
    contracts::Grid heights;  // [z][x], row 0 the patch's north edge
    double lowest_m = 0.0;    // of heights
    double highest_m = 0.0;

    std::int64_t nx() const { return static_cast<std::int64_t>(heights.columns()); }
    std::int64_t nz() const { return static_cast<std::int64_t>(heights.rows()); }
};

// The world grid index of a position on a grid line: round(position_m / spacing_m), half to even.
std::int64_t grid_index(double position_m, double spacing_m);

// Where a world vertex is stored: a patch (its index in patch order) and the sample in it.
struct VertexPlace {
    std::size_t patch = 0;
    std::size_t row = 0;
    std::size_t column = 0;
};

class WorldGrid {
public:
    WorldGrid(double spacing_m, std::int64_t lattice_rows, std::int64_t lattice_columns,
              std::vector<TerrainPatch> patches);

    double spacing_m() const { return spacing_m_; }
    // The world grid's size in vertices: x = points_x() - 1 is the east edge.
    std::int64_t points_x() const { return points_x_; }
    std::int64_t points_z() const { return points_z_; }
    const std::vector<TerrainPatch>& patches() const { return patches_; }  // patch order
    double lowest_m() const { return lowest_m_; }
    double highest_m() const { return highest_m_; }

    // A patch that holds the vertex; of several (a seam), the first in patch order. Heights
    // there are equal in all of them. The vertex must lie on the world grid.
    VertexPlace locate(std::int64_t x, std::int64_t z) const;
    double height(std::int64_t x, std::int64_t z) const;
    // The heights of world row z from west to east, every vertex once: points_x() values.
    void row_heights(std::int64_t z, double* out) const;
    // The surface height at (x, z) metres from the world's northwest corner, on the two
    // triangles of its cell; a point outside the world is refused ("Terrain query outside patch").
    double surface_height(double x_m, double z_m) const;

private:
    const TerrainPatch& at_cell(std::size_t lattice_row, std::size_t lattice_column) const;

    double spacing_m_;
    std::int64_t points_x_ = 0;
    std::int64_t points_z_ = 0;
    std::vector<TerrainPatch> patches_;
    std::vector<std::size_t> cells_;  // lattice cell -> index into patches_
    std::vector<std::int64_t> column_start_, column_end_;  // world x indices of each lattice column
    std::vector<std::int64_t> row_start_, row_end_;
    double lowest_m_ = 0.0;
    double highest_m_ = 0.0;
};

}  // namespace veldrane::exporter

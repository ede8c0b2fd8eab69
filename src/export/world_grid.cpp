// The lattice's columns and rows as ranges of world grid indices: a vertex or a point finds
// its patch by two searches over a handful of numbers, never by a per-vertex table.
#include "export/world_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "geometry/sampling.hpp"

namespace veldrane::exporter {

namespace {

// The first range whose last index is at or after `index`; the ranges run in order and
// each starts where the one before it ends.
std::size_t range_of(const std::vector<std::int64_t>& ends, std::int64_t index) {
    const auto found = std::lower_bound(ends.begin(), ends.end(), index);
    if (found == ends.end()) throw std::out_of_range("world grid vertex outside the world");
    return static_cast<std::size_t>(found - ends.begin());
}

// The same by position in metres, the range's end formed as index times spacing.
std::size_t range_at(const std::vector<std::int64_t>& ends, double position_m, double spacing_m) {
    std::size_t range = 0;
    while (range + 1 < ends.size() && position_m > static_cast<double>(ends[range]) * spacing_m) ++range;
    return range;
}

}  // namespace

std::int64_t grid_index(double position_m, double spacing_m) {
    return static_cast<std::int64_t>(std::nearbyint(position_m / spacing_m));
}

WorldGrid::WorldGrid(double spacing_m, std::int64_t lattice_rows, std::int64_t lattice_columns,
                     std::vector<TerrainPatch> patches)
    : spacing_m_(spacing_m),
      patches_(std::move(patches)),
      cells_(static_cast<std::size_t>(lattice_rows * lattice_columns), std::numeric_limits<std::size_t>::max()),
      column_start_(static_cast<std::size_t>(lattice_columns)),
      column_end_(static_cast<std::size_t>(lattice_columns)),
      row_start_(static_cast<std::size_t>(lattice_rows)),
      row_end_(static_cast<std::size_t>(lattice_rows)) {
    lowest_m_ = std::numeric_limits<double>::infinity();
    highest_m_ = -lowest_m_;
    for (std::size_t i = 0; i < patches_.size(); ++i) {
        const TerrainPatch& patch = patches_[i];
        const auto row = static_cast<std::size_t>(patch.lattice_row);
        const auto column = static_cast<std::size_t>(patch.lattice_column);
        cells_[row * column_start_.size() + column] = i;
        column_start_[column] = patch.grid_x;
        column_end_[column] = patch.grid_x + patch.nx() - 1;
        row_start_[row] = patch.grid_z;
        row_end_[row] = patch.grid_z + patch.nz() - 1;
        lowest_m_ = std::min(lowest_m_, patch.lowest_m);
        highest_m_ = std::max(highest_m_, patch.highest_m);
    }
    points_x_ = column_end_.back() + 1;
    points_z_ = row_end_.back() + 1;
}

const TerrainPatch& WorldGrid::at_cell(std::size_t lattice_row, std::size_t lattice_column) const {
    return patches_[cells_[lattice_row * column_start_.size() + lattice_column]];
}

VertexPlace WorldGrid::locate(std::int64_t x, std::int64_t z) const {
    if (x < 0 || z < 0) throw std::out_of_range("world grid vertex outside the world");
    const std::size_t column = range_of(column_end_, x);
    const std::size_t row = range_of(row_end_, z);
    return {cells_[row * column_start_.size() + column], static_cast<std::size_t>(z - row_start_[row]),
            static_cast<std::size_t>(x - column_start_[column])};
}

double WorldGrid::height(std::int64_t x, std::int64_t z) const {
    const VertexPlace place = locate(x, z);
    return patches_[place.patch].heights(place.row, place.column);
}

void WorldGrid::row_heights(std::int64_t z, double* out) const {
    const std::size_t row = range_of(row_end_, z);
    const auto local_row = static_cast<std::size_t>(z - row_start_[row]);
    for (std::size_t column = 0; column < column_start_.size(); ++column) {
        const TerrainPatch& patch = at_cell(row, column);
        const double* source = patch.heights.row(local_row);
        // A column shared with the patch to the west was written by it already.
        const std::size_t skip = column == 0 ? 0 : 1;
        std::copy(source + skip, source + patch.heights.columns(), out + patch.grid_x + static_cast<std::int64_t>(skip));
    }
}

double WorldGrid::surface_height(double x_m, double z_m) const {
    const std::size_t column = range_at(column_end_, x_m, spacing_m_);
    const std::size_t row = range_at(row_end_, z_m, spacing_m_);
    const TerrainPatch& patch = at_cell(row, column);
    return geometry::sample_height(patch.heights, spacing_m_, x_m - static_cast<double>(patch.grid_x) * spacing_m_,
                                   z_m - static_cast<double>(patch.grid_z) * spacing_m_);
}

}  // namespace veldrane::exporter

// Strides are tried from 1 upwards: the count of drawn vertices falls with the stride, and
// at a stride of the longer side less one the grid is its four corners.
#include "export/html/html_grid.hpp"

#include <algorithm>
#include <stdexcept>

namespace veldrane::exporter {

namespace {

std::uint64_t drawn_count(std::int64_t points, std::int64_t stride) {
    return static_cast<std::uint64_t>((points - 2) / stride + 2);  // ceil((points - 1) / stride) + 1
}

}  // namespace

std::vector<std::int64_t> drawn_indices(std::int64_t points, std::int64_t stride) {
    std::vector<std::int64_t> indices;
    indices.reserve(drawn_count(points, stride));
    for (std::int64_t index = 0; index < points - 1; index += stride) indices.push_back(index);
    indices.push_back(points - 1);
    return indices;
}

std::int64_t choose_stride(std::int64_t points_x, std::int64_t points_z, std::uint64_t max_vertices) {
    if (max_vertices < MIN_MAX_VERTICES) throw std::invalid_argument("a drawn grid needs at least 4 vertices");
    const std::int64_t longest = std::max(points_x, points_z);
    std::int64_t stride = 1;
    while (stride < longest - 1 && drawn_count(points_x, stride) * drawn_count(points_z, stride) > max_vertices)
        ++stride;
    return stride;
}

}  // namespace veldrane::exporter

// How glb places the world in glTF's frame: package axes one to one (x east, y up, z south,
// metres, right-handed), the world's centre vertex moved to the origin, and every terrain
// coordinate formed from its world grid index and rounded to float32 once, so that a vertex
// that several patches hold has bit-identical coordinates in each of them.
#pragma once

#include <array>
#include <cstdint>

#include "export/world_grid.hpp"

namespace veldrane::exporter {

class GltfFrame {
public:
    explicit GltfFrame(const WorldGrid& grid)
        : spacing_m_(grid.spacing_m()),
          points_x_(grid.points_x()),
          points_z_(grid.points_z()),
          centre_x_((grid.points_x() - 1) / 2),
          centre_z_((grid.points_z() - 1) / 2) {}

    // The world grid vertex that lies at glTF's origin.
    std::int64_t centre_x() const { return centre_x_; }
    std::int64_t centre_z() const { return centre_z_; }
    // What to add to a glTF position to get the package position: (centre x, 0, centre z) metres.
    double offset_x_m() const { return static_cast<double>(centre_x_) * spacing_m_; }
    double offset_z_m() const { return static_cast<double>(centre_z_) * spacing_m_; }

    // A terrain vertex's coordinates: (index - centre index) x spacing, then float32.
    float x(std::int64_t grid_x) const { return static_cast<float>(static_cast<double>(grid_x - centre_x_) * spacing_m_); }
    float z(std::int64_t grid_z) const { return static_cast<float>(static_cast<double>(grid_z - centre_z_) * spacing_m_); }
    // TEXCOORD_0: 0 at the world's west (north) edge, 1 at its east (south) edge.
    float u(std::int64_t grid_x) const {
        return static_cast<float>(static_cast<double>(grid_x) / static_cast<double>(points_x_ - 1));
    }
    float v(std::int64_t grid_z) const {
        return static_cast<float>(static_cast<double>(grid_z) / static_cast<double>(points_z_ - 1));
    }
    // Any other position in package metres (scenery), in double until it is written.
    std::array<double, 3> position(double x_m, double y_m, double z_m) const {
        return {x_m - offset_x_m(), y_m, z_m - offset_z_m()};
    }

private:
    double spacing_m_;
    std::int64_t points_x_;
    std::int64_t points_z_;
    std::int64_t centre_x_;
    std::int64_t centre_z_;
};

}  // namespace veldrane::exporter

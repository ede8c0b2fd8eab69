// The error of leaving a vertex out of a bintree mesh: the largest vertical distance, over the
// vertex's diamond and every diamond below it, between a vertex's height and the midpoint of
// its hypotenuse. A vertex's error is never below those of the vertices its diamond holds, so
// every threshold keeps, with a vertex, the apexes it needs.
#pragma once

#include <cstdint>
#include <vector>

#include "contracts/large_buffer.hpp"
#include "export/lod/bintree.hpp"
#include "export/lod/world_heights.hpp"

namespace veldrane::exporter {

class BintreeErrors {
public:
    // One pass per size of diamond, smallest first. A diamond that reaches outside the world
    // gets no error: its vertex is always kept (the world's edges are borders).
    BintreeErrors(const Bintree& tree, const WorldHeights& heights);

    float at(std::int64_t x, std::int64_t z) const { return errors_[static_cast<std::size_t>(z * points_x_ + x)]; }
    const float* row(std::int64_t z) const { return errors_.data() + z * points_x_; }

private:
    std::int64_t points_x_;
    std::vector<float, contracts::LargeAllocator<float>> errors_;
};

}  // namespace veldrane::exporter

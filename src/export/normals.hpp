// The vertex normal rule of every export: a vertex on a shared boundary takes the boundary
// record's normal, bit for bit; every other vertex takes the normal of its patch's heights
// by the compiler's difference stencil. docs/export.md states the rule for consumers.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "contracts/json.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

struct Normal {
    double x = 0.0;
    double y = 1.0;
    double z = 0.0;
};

// The normals of the boundary records, by world grid vertex. Records that meet at a vertex
// carry the same normal there (validation checked it).
class SeamNormals {
public:
    SeamNormals() = default;
    // The `edges` of a boundary document that validation accepted for this world.
    SeamNormals(const contracts::Json& edges, double spacing_m);

    // The record normal at a vertex, or null where no boundary runs.
    const Normal* find(std::int64_t x, std::int64_t z) const;
    std::size_t size() const { return normals_.size(); }

private:
    std::unordered_map<std::uint64_t, Normal> normals_;
};

// The normal of the surface through the heights at sample (row, column) of one patch: along
// each axis the central difference (h[k+1] - h[k-1]) / (2 x spacing) inside and the
// one-sided difference at the patch's first and last sample; then (-dx, 1, -dz) divided by
// sqrt(dx^2 + 1 + dz^2).
Normal stencil_normal(const contracts::Grid& heights, double spacing_m, std::size_t row, std::size_t column);

// The rule: the seam normal where a boundary runs through the vertex, else the stencil
// normal of the patch that holds it.
Normal vertex_normal(const TerrainPatch& patch, const SeamNormals& seams, double spacing_m, std::size_t row,
                     std::size_t column);

// Every normal of one row of a patch, west to east; `out` holds the patch's nx() values.
void row_normals(const TerrainPatch& patch, const SeamNormals& seams, double spacing_m, std::size_t row,
                 Normal* out);

// The largest angle in degrees between a seam normal and the stencil normal of an inner
// neighbour (the samples next to it in a patch that holds it, away from every seam); 0
// without seams.
double largest_seam_angle_deg(const WorldGrid& grid, const SeamNormals& seams);

}  // namespace veldrane::exporter

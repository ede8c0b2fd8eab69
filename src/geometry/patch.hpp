// One terrain patch: a source, a transition strip between two sources, or a corner patch
// where four sources meet, with its heights and derivatives on the world grid.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/grid.hpp"
#include "geometry/edge_view.hpp"
#include "geometry/side.hpp"

namespace veldrane::geometry {

// Declared in rank order: reconciliation visits sources, then strips, then corners.
enum class PatchKind : std::uint8_t { source, transition, corner };

// "source", "transition" or "corner".
std::string_view kind_name(PatchKind kind);
std::optional<PatchKind> parse_kind(std::string_view name);

// A world grid vertex: integer indices, x east, z south.
struct GridVertex {
    std::int64_t x = 0;
    std::int64_t z = 0;
    friend bool operator==(const GridVertex&, const GridVertex&) = default;
};

// Sample (i, j) of a patch is world grid vertex (grid_x + j, grid_z + i). The four grids
// have one shape, at least 2 by 2. A source patch's heights is its bundle's own grid; only
// seam reconciliation writes into the grids of strips and corner patches, never into a
// source patch. The constructors' derivative grids hold their outer lines only: strips,
// corner patches, seams and boundaries read derivatives along the sides alone, and an inner
// value is computed when it is asked for. A patch that only feeds the statistics may let one
// grid stand in for all four.
struct Patch {
    std::string identifier;
    PatchKind kind = PatchKind::source;
    std::int64_t lattice_row = 0;
    std::int64_t lattice_column = 0;
    std::int64_t grid_x = 0;
    std::int64_t grid_z = 0;
    std::shared_ptr<contracts::Grid> heights;
    std::shared_ptr<contracts::Grid> dx;   // along x, metres per metre
    std::shared_ptr<contracts::Grid> dz;   // along z, metres per metre
    std::shared_ptr<contracts::Grid> dxz;  // mixed, per metre
    std::optional<std::string> source_id;  // sources only
    std::map<Side, std::string> neighbours;  // side -> neighbouring patch identifier
    std::map<Side, std::string> boundaries;  // side -> boundary record identifier

    std::size_t nx() const { return heights->columns(); }
    std::size_t nz() const { return heights->rows(); }

    // The world vertices of edge(side) on any of the patch's grids, in the same order.
    std::vector<GridVertex> edge_coordinates(Side side) const;
};

}  // namespace veldrane::geometry

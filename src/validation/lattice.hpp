// The patch lattice of a package re-derived from the world descriptor alone: each patch's
// cell and kind, its origin and extent on the world grid, its neighbours, and the world's
// bounds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "contracts/json.hpp"
#include "geometry/side.hpp"
#include "validation/package_maps.hpp"

namespace veldrane::validation {

// The step to the neighbouring lattice cell on each side, as (row step, column step).
struct Delta {
    geometry::Side side;
    std::int64_t row;
    std::int64_t column;
};
inline constexpr std::array<Delta, 4> DELTAS = {Delta{geometry::Side::north, -1, 0},
                                                Delta{geometry::Side::east, 0, 1},
                                                Delta{geometry::Side::south, 1, 0},
                                                Delta{geometry::Side::west, 0, -1}};

using Cell = std::pair<std::int64_t, std::int64_t>;  // (lattice row, lattice column)
using LatticeMap = std::map<Cell, const contracts::Json*>;

// A patch descriptor's identity, cell, kind and source link, before its heightfield is
// read. lattice_rows and lattice_columns: the lattice's extent, 2 x the layout's less 1, at
// least 1. Returns the cell.
Cell check_patch_cell(const contracts::Json& patch, std::int64_t lattice_rows, std::int64_t lattice_columns,
                      const PatchMap& patches, const LatticeMap& lattice);

// The stored transition width in whole cells: a ratio to the spacing within 1e-09 of a whole
// number, at least 2.
std::int64_t transition_cells(const contracts::Json& transition_width_m, const contracts::Json& spacing);

// Every patch's origin, extent and neighbour and boundary sides, then the world's bounds.
// reference: the first source's terrain metadata; gap: transition_cells of the world.
void validate_lattice(const contracts::Json& world, const LatticeMap& lattice, const contracts::Json& reference,
                      std::int64_t gap);

}  // namespace veldrane::validation

// The true vertical error of a simplified mesh: every world grid vertex its triangles cover is
// compared with the surface the triangles draw there.
#pragma once

#include "export/lod/bintree_mesh.hpp"
#include "export/lod/world_heights.hpp"

namespace veldrane::exporter {

// The largest |surface - height| in metres over the world grid vertices inside or on the
// triangles of `mesh`, each triangle interpolating its corners' heights linearly.
double vertical_error(const RegionMesh& mesh, const WorldHeights& heights);

}  // namespace veldrane::exporter

// A road's or hedgerow's mesh as the glb holds it: the ribbon's rungs in glTF's frame,
// rounded to float32, made once to plan the document and again to write the binary chunk.
#pragma once

#include <functional>

#include "export/gltf/gltf_frame.hpp"
#include "export/scenery.hpp"
#include "export/world_grid.hpp"

namespace veldrane::exporter {

struct GlbRung {
    float left[3];
    float right[3];
    float centre[3];  // the draped centreline, on the surface
};

// The line's rungs (trace_ribbon) as float32 positions; a rung that rounds to the one
// before it is left out, so that no triangle of the ribbon collapses in the file.
void glb_rungs(const WorldGrid& grid, const GltfFrame& frame, const SceneryLine& line,
               const std::function<void(const GlbRung&)>& visit);

}  // namespace veldrane::exporter

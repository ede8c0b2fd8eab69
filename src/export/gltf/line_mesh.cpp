// Rungs compared as written: two rungs a rounding error apart in double can be one rung in
// float32, and the quad between them would be two triangles of no area.
#include "export/gltf/line_mesh.hpp"

#include <cstring>

#include "export/ribbon.hpp"

namespace veldrane::exporter {

namespace {

void to_frame(const GltfFrame& frame, const DrapedPoint& point, float out[3]) {
    const auto [x, y, z] = frame.position(point.x_m, point.y_m, point.z_m);
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
}

}  // namespace

void glb_rungs(const WorldGrid& grid, const GltfFrame& frame, const SceneryLine& line,
               const std::function<void(const GlbRung&)>& visit) {
    bool any = false;
    GlbRung last{};
    trace_ribbon(grid, line, [&](const RibbonRung& rung) {
        GlbRung written{};
        to_frame(frame, rung.left, written.left);
        to_frame(frame, rung.right, written.right);
        to_frame(frame, rung.centre, written.centre);
        if (any && std::memcmp(&written, &last, sizeof written) == 0) return;
        any = true;
        last = written;
        visit(written);
    });
}

}  // namespace veldrane::exporter

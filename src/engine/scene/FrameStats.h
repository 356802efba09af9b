#pragma once
// What the renderer did in one frame; benchmarks and the debug overlay read it.

#include <cstdint>

namespace Mavowing::Engine {

struct FrameStats {
    int drawCalls = 0;          // every draw issued this frame (shadow, scene, trails, GUI)
    std::int64_t triangles = 0; // triangles submitted by those draws
    int camerasRendered = 0;    // including cameras rendered on request
    int renderersCulled = 0;    // renderers skipped by frustum culling
    int shadowDrawCalls = 0;    // of drawCalls, those into the shadow map
    int guiDrawCalls = 0;       // of drawCalls, those of the GUI draw list
    int targetDrawCalls = 0;    // of drawCalls, those of cameras drawing into a render texture (the mirror)

    void Clear() { *this = FrameStats{}; }
};

} // namespace Mavowing::Engine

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
    std::int64_t shadowTriangles = 0; // of triangles, those into the shadow map
    std::int64_t targetTriangles = 0; // of triangles, those into render textures (the mirror)
    float renderScale = 1.0f;   // the share of the screen's width and height the 3D was drawn at

    void Clear() { *this = FrameStats{}; }
};

} // namespace Mavowing::Engine

#pragma once
// The renderer of headless runs and tests: it draws nothing, but it sorts and visits the enabled
// cameras exactly as the GL renderer does (preRender hooks included, so render-on-request mirrors
// run), culls renderers against each camera's frustum, picks each mesh's level of detail from the
// camera's eye as the GL renderer does, and counts the draws and triangles a real frame would
// submit (the shadow map aside). ReadPixels gives a blank image of the current size.

#include <vector>

#include "engine/scene/RenderBackend.h"

namespace Mavowing::Engine {

class NullRenderBackend final : public RenderBackend {
public:
    bool Init(const RenderInit& init) override;
    void ApplyQuality(const QualitySettings& q) override { quality = q; }
    void Resize(int w, int h) override;
    void RenderFrame(Scene& scene, const GuiSubmission* gui, FrameStats& stats) override;
    bool RenderCamera(Camera& camera, Scene& scene) override;
    bool ReadPixels(std::vector<std::uint8_t>& rgba, int& w, int& h) override;
    const char* Name() const override { return "null"; }

    int FramesRendered() const { return frames; }
    const QualitySettings& Quality() const { return quality; } // as last applied

private:
    void DrawCamera(Camera& camera, Scene& scene, FrameStats& stats);

    QualitySettings quality;
    int width = 1280;          // pixels of the pretend screen
    int height = 720;
    int frames = 0;            // RenderFrame calls
    FrameStats* current = nullptr; // the frame's stats while RenderFrame runs
    std::vector<Camera*> sorted;   // this frame's cameras by depth (capacity kept)
};

} // namespace Mavowing::Engine

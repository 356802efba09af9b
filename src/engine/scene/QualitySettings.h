#pragma once
// Quality knobs the game sets at creation and the app, window and renderer apply.
// The application owns the live copy (Application::Quality()) and passes every change on at the
// start of the next frame; the renderer receives it through RenderBackend::ApplyQuality, so the
// renderer needs no app headers.

namespace Mavowing::Engine {

enum class ShadowResolution { Low, Medium, High }; // 1024, 2048, 4096 texel shadow maps

struct QualitySettings {
    int targetFrameRate = 60;       // frames per second the app paces to; <= 0 = unpaced
    bool vsync = false;             // swap interval 1 when true
    int msaaSamples = 4;            // 1, 2, 4 or 8 for the screen; the window asks for it at creation
    float shadowDistance = 175.0f;  // world units from the camera covered by the sun's shadow map
    ShadowResolution shadowResolution = ShadowResolution::High;
    bool shadows = true;            // any light may cast shadows

    friend bool operator==(const QualitySettings&, const QualitySettings&) = default;

    static int ShadowMapSize(ShadowResolution r) {
        return r == ShadowResolution::Low ? 1024 : (r == ShadowResolution::Medium ? 2048 : 4096);
    }
};

} // namespace Mavowing::Engine

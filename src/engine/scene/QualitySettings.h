#pragma once
// Quality knobs the game sets at creation and the app, window and renderer apply.
// The application owns the live copy (Application::Quality()) and passes every change on at the
// start of the next frame; the renderer receives it through RenderBackend::ApplyQuality, so the
// renderer needs no app headers.

#include <string_view>

namespace Mavowing::Engine {

// How much the frame may cost. High: the screen's own multisampling smooths the edges. Medium
// and Low: the scene is drawn once per pixel and its edges are then blended along their own
// direction (far cheaper than multisampling on a software renderer, and nearly the same look);
// Low also halves the shadow map. Auto: High on a GPU, Medium on a software renderer.
enum class QualityLevel { Auto, Low, Medium, High };

inline const char* QualityLevelName(QualityLevel level) {
    switch (level) {
    case QualityLevel::Low: return "low";
    case QualityLevel::Medium: return "medium";
    case QualityLevel::High: return "high";
    case QualityLevel::Auto: break;
    }
    return "auto";
}
// "low", "medium", "high" or "auto"; false (and `level` untouched) for anything else.
inline bool ParseQualityLevel(std::string_view text, QualityLevel& level) {
    for (QualityLevel l : {QualityLevel::Auto, QualityLevel::Low, QualityLevel::Medium, QualityLevel::High})
        if (text == QualityLevelName(l)) {
            level = l;
            return true;
        }
    return false;
}

// True for a GL_RENDERER string of a renderer that draws on the CPU (Mesa's llvmpipe and softpipe,
// or any that calls itself software): Auto resolves to Medium there, and the window opens it
// without multisampling.
inline bool IsSoftwareRendererName(std::string_view name) {
    for (std::string_view word : {"llvmpipe", "softpipe", "Software"})
        if (name.find(word) != std::string_view::npos) return true;
    return false;
}

enum class ShadowResolution { Low, Medium, High }; // 1024, 2048, 4096 texel shadow maps

struct QualitySettings {
    int targetFrameRate = 60;       // frames per second the app paces to; <= 0 = unpaced
    bool vsync = false;             // swap interval 1 when true
    int msaaSamples = 4;            // 1, 2, 4 or 8 for the screen; the window asks for it at creation
    float shadowDistance = 175.0f;  // world units from the camera covered by the sun's shadow map
    ShadowResolution shadowResolution = ShadowResolution::High;
    bool shadows = true;            // any light may cast shadows
    QualityLevel level = QualityLevel::High; // the renderer resolves Auto by its kind
    // The share of the screen's width and height the 3D scene is drawn at before it is scaled up
    // (the GUI is always drawn at the screen's own pixels). 0: Auto steers it to hold the frame
    // rate, the other levels draw at 1. Otherwise fixed (--render-scale, the "renderScale"
    // preference), between MinRenderScale and 1, at any level.
    float renderScale = 0.0f;
    static constexpr float MinRenderScale = 0.5f;
    static constexpr float RenderScaleStep = 0.125f; // the steps Auto moves by

    friend bool operator==(const QualitySettings&, const QualitySettings&) = default;

    static int ShadowMapSize(ShadowResolution r) {
        return r == ShadowResolution::Low ? 1024 : (r == ShadowResolution::Medium ? 2048 : 4096);
    }
};

// A render scale as typed ("0.75", "auto"): 0 for auto, else the value if it lies within
// MinRenderScale..1; false (and `scale` untouched) for anything else.
inline bool ParseRenderScale(std::string_view text, float& scale) {
    if (text == "auto") {
        scale = 0.0f;
        return true;
    }
    // Plain decimals only ("1", "0.625", ".5"), read by hand so the same text means the same scale
    // in every locale and on every library (some lack the floating-point from_chars).
    double whole = 0.0, fraction = 0.0, place = 1.0;
    bool digits = false, point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && (point ? place > 1e-9 : whole < 10.0)) {
            digits = true;
            if (point) fraction += (c - '0') * (place *= 0.1);
            else whole = whole * 10.0 + (c - '0');
        } else {
            return false;
        }
    }
    const float value = static_cast<float>(whole + fraction);
    if (!digits || !(value >= QualitySettings::MinRenderScale && value <= 1.0f)) return false;
    scale = value;
    return true;
}

} // namespace Mavowing::Engine

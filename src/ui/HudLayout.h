#pragma once
// The design canvas every screen is drawn on: 780 x 370 layout units scaled uniformly into the
// safe area of the screen, with one side growing on screens of another shape. Units run from the
// top-left corner of the safe area, x right and y down. The named places below put every control;
// drawing and hit testing read the same rectangles, so a control is pressed where it is drawn.
//
// A plain value, rebuilt wherever it is needed from the current safe area.

#include <algorithm>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/gui/Rect.h"
#include "engine/gui/Screen.h"

namespace Mavowing::Flight {

struct HudLayout {
    using Rect = Engine::Gui::Rect;

    static constexpr float DesignWidth = 780.0f;  // layout units
    static constexpr float DesignHeight = 370.0f; // layout units
    static constexpr float MinScale = 0.1f;       // pixels per unit, however small the safe area

    Engine::Gui::SafeRect safe; // the safe area in pixels, origin at the bottom left of the screen
    float screenWidth = 1;      // the whole screen, pixels
    float screenHeight = 1;
    float scale = 1;            // pixels per layout unit, >= MinScale
    float w = DesignWidth;      // canvas width in units (780 or more, unless the scale is at its floor)
    float h = DesignHeight;     // canvas height in units (370 or more, ditto)

    HudLayout() = default;
    HudLayout(const Engine::Gui::SafeRect& area, float screenW, float screenH)
        : safe(area), screenWidth(screenW), screenHeight(screenH) {
        scale = std::max(std::min(area.width / DesignWidth, area.height / DesignHeight), MinScale);
        w = area.width / scale;
        h = area.height / scale;
    }
    explicit HudLayout(const Engine::Gui::Screen& screen)
        : HudLayout(screen.SafeArea(), static_cast<float>(screen.Width()), static_cast<float>(screen.Height())) {}

    // A pixel position (origin bottom-left) in layout units (origin top-left of the safe area).
    glm::vec2 ToHud(float px, float py) const {
        return {(px - safe.x) / scale, (safe.y + safe.height - py) / scale};
    }
    // The GUI transform's offset in GUI pixels (origin top-left of the screen).
    glm::vec2 Offset() const { return {safe.x, screenHeight - (safe.y + safe.height)}; }
    // The GUI transform that draws in layout units: scaled, from the safe area's top-left corner.
    glm::mat3 Transform() const {
        glm::mat3 m(1.0f);
        m[0][0] = m[1][1] = scale;
        m[2] = glm::vec3(Offset(), 1.0f);
        return m;
    }

    // ---- named places -------------------------------------------------------------------------------
    glm::vec2 Stick() const { return {79.0f, h - 73.0f}; }
    glm::vec2 Paint() const { return {w - 158.0f, h - 96.0f}; }
    glm::vec2 Boost() const { return {w - 73.0f, h - 71.0f}; }
    Rect Brake() const { return {w - 109.0f, h - 171.0f, 76.0f, 41.0f}; }
    Rect Fold() const { return {w - 196.0f, h - 193.0f, 82.0f, 41.0f}; }
    Rect More() const { return {w / 2 - 153.0f, h / 2 + 73.0f, 143.0f, 46.0f}; }
    Rect Panel() const { return {w / 2 - 177.0f, h / 2 - 142.0f, 354.0f, 284.0f}; }
    Rect Close() const { return {w / 2 - 100.0f, h / 2 + 73.0f, 200.0f, 46.0f}; }
    Rect GuideClose() const { return {w / 2 + 5.0f, h / 2 + 73.0f, 148.0f, 46.0f}; }
    float Left() const { return (w - DesignWidth) * 0.17f + 147.0f; }
    float Mid() const { return h * 0.5f; }
    Rect Start() const { return {Left() - 109.0f, h / 2 + 36.0f, 218.0f, 52.0f}; }
    Rect Friends() const { return {Left() - 109.0f, h / 2 + 100.0f, 218.0f, 52.0f}; }
    Rect Guide() const { return {w - 286.0f, 54.0f, 108.0f, 40.0f}; }
    Rect Quit() const { return {w - 127.0f, h - 62.0f, 111.0f, 42.0f}; }
    Rect QuitPanel() const { return {w / 2 - 166.0f, h / 2 - 75.0f, 332.0f, 150.0f}; }
    Rect CancelQuit() const { return {w / 2 - 144.0f, h / 2 + 6.0f, 136.0f, 44.0f}; }
    Rect ConfirmQuit() const { return {w / 2 + 8.0f, h / 2 + 6.0f, 136.0f, 44.0f}; }
    Rect Pit() const { return {w / 2 - 84.0f, h - 65.0f, 168.0f, 44.0f}; }
    Rect Settings() const { return {w - 166.0f, 54.0f, 152.0f, 40.0f}; }
    Rect Pause() const { return {w - 62.0f, 12.0f, 48.0f, 44.0f}; }
    Rect RadarBounds() const { return {15.0f, 12.0f, 124.0f, 124.0f}; }
    Rect TargetAltitude() const { return {145.0f, 112.0f, 106.0f, 21.0f}; }
    Rect Clock() const { return {w - 139.0f, 20.0f, 69.0f, 28.0f}; }
    Rect Resume() const { return Close(); }
    Rect Hangar() const { return {w / 2 - 133.0f, h / 2 + 20.0f, 129.0f, 42.0f}; }
    Rect Retry() const { return {w / 2 + 4.0f, h / 2 + 20.0f, 129.0f, 42.0f}; }

    // ---- rectangle helpers ----------------------------------------------------------------------------
    static Rect Around(float cx, float cy, float r) { return {cx - r, cy - r, 2 * r, 2 * r}; }
    static Rect Pad(const Rect& r, float n) { return {r.x - n, r.y - n, r.width + 2 * n, r.height + 2 * n}; }
    static Rect Down(const Rect& r, float n) { return {r.x, r.y + n, r.width, r.height}; }
    static bool Overlaps(const Rect& a, const Rect& b) {
        return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
    }
};

} // namespace Mavowing::Flight

// The developer overlay (F3): frames per second, frame time, the renderer's draw calls and
// triangles of the last frame, and the match clock, on one line in the top left corner. It formats
// into a fixed buffer, so drawing it allocates nothing.

#include <cinttypes>
#include <cstdio>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"

namespace Mavowing::Flight {

void PracticeFlight::DrawDevOverlay() {
    Engine::Gui::Context& ui = app->GetGui();
    const Engine::FrameStats& stats = app->LastFrameStats();
    std::snprintf(overlayText.data(), overlayText.size(),
                  "%.0f fps  %.1f ms  draws %d  tris %" PRId64 "  clock %.1f s", overlayFps, overlayFrameMs,
                  stats.drawCalls, stats.triangles, match.Time);
    Engine::Gui::Style style;
    style.font = font.Loaded() ? &font : nullptr;
    style.size = 14;
    style.textColor = Snow;
    style.background = Engine::Color(Glass.r, Glass.g, Glass.b, 0.7f);
    style.backgroundRadius = 4.0f;
    style.padding = 4.0f;
    style.alignment = Engine::Gui::Anchor::MiddleLeft;
    ui.Label(Engine::Gui::Rect{8.0f, 8.0f, 420.0f, 24.0f}, overlayText.data(), style);
}

} // namespace Mavowing::Flight

/*
 * Gives the headless window its pretend size: opening and resizing both raise each side to at
 * least 1 and succeed.
 */
#include <algorithm>

#include "engine/app/Window.h"

namespace Mavowing::Engine {

bool NullWindow::Open(const WindowSettings& settings) {
    width = std::max(settings.width, 1);
    height = std::max(settings.height, 1);
    fullscreen = settings.fullscreen;
    return true;
}

bool NullWindow::SetSize(int w, int h) {
    width = std::max(w, 1);
    height = std::max(h, 1);
    return true;
}

} // namespace Mavowing::Engine

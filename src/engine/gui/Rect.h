#pragma once
// A rectangle of the GUI: left, top, width, height, y down.

#include <glm/vec2.hpp>

namespace Mavowing::Engine::Gui {

struct Rect {
    float x = 0, y = 0;          // left, top
    float width = 0, height = 0; // >= 0 for a non-empty rectangle

    float Right() const { return x + width; }
    float Bottom() const { return y + height; }
    glm::vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Left and top edges inside, right and bottom edges outside.
    bool Contains(glm::vec2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace Mavowing::Engine::Gui

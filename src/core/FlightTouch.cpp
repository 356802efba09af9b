// Finger ownership and the stick's reading of the touch flight controls.

#include "core/FlightTouch.h"

#include <algorithm>

#include <glm/geometric.hpp>

namespace Mavowing::Flight {

// Turns raw touches into stick deflection and held buttons. Begin gives a free control to the
// finger that lands on it, Move recomputes the deflection for the stick's owner alone, and End
// frees whatever that finger held. A paint press is kept apart from its finger, waiting until
// ConsumePaintPress takes it.
bool FlightTouch::HitsStick(glm::vec2 p, glm::vec2 stick) {
    const glm::vec2 d = p - stick;
    return glm::dot(d, d) <= StickTouchRadius * StickTouchRadius;
}

void FlightTouch::Begin(std::int64_t id, glm::vec2 p, glm::vec2 stick, glm::vec2 boost, glm::vec2 paint) {
    if (id < 0) return;
    const glm::vec2 d = p - stick;
    if (stickFinger < 0 && glm::dot(d, d) <= StickTouchRadius * StickTouchRadius) {
        stickFinger = id;
        // A touch 70 units out stores that offset and reads zero at first; one 30 units out stores
        // none and steers at once.
        stickTouchOffset = glm::dot(d, d) > OriginalStickRadius * OriginalStickRadius ? d : glm::vec2(0.0f);
        Move(id, p, stick);
        return;
    }
    if (boostFinger < 0 && glm::length(p - boost) <= BoostRadius) {
        boostFinger = id;
        return;
    }
    if (paintFinger < 0 && glm::length(p - paint) <= PaintButtonRadius) {
        paintFinger = id;
        paintPressed = true;
        PaintTarget = -1;
        PaintSpot = glm::vec3(0.0f);
    }
}

void FlightTouch::Move(std::int64_t id, glm::vec2 p, glm::vec2 stick) {
    if (id < 0 || id != stickFinger) return;
    const glm::vec2 o = p - stick - stickTouchOffset;
    const float length = glm::length(o);
    const glm::vec2 u = length > 0.0f ? o / length : glm::vec2(0.0f);
    const float a = length - StickDeadzone;
    // Subtracting the deadzone first makes deflection grow from zero at its edge: 30 units gives
    // 25.2 / 59.2, about 0.43, and 25.2 / 35.2, about 0.72, for the flick.
    Stick = u * std::clamp(a / (Travel - StickDeadzone), 0.0f, 1.0f);
    FlickStick = u * std::clamp(a / (FlickTravel - StickDeadzone), 0.0f, 1.0f);
}

void FlightTouch::BeginPaint(std::int64_t id, int target, const glm::vec3& spot) {
    if (id < 0 || paintFinger >= 0) return;
    paintFinger = id;
    paintPressed = true;
    PaintTarget = target;
    PaintSpot = spot;
}

void FlightTouch::End(std::int64_t id, bool canceled) {
    if (id < 0) return;
    if (id == stickFinger) {
        stickFinger = -1;
        stickTouchOffset = Stick = FlickStick = glm::vec2(0.0f);
    }
    if (id == boostFinger) boostFinger = -1;
    if (id == paintFinger) {
        paintFinger = -1;
        // A normal lift keeps the press, so a tap shorter than the gap between two reads still
        // counts.
        if (canceled) paintPressed = false;
    }
}

void FlightTouch::Clear() { *this = FlightTouch{}; }

bool FlightTouch::ConsumePaintPress() {
    const bool was = paintPressed;
    paintPressed = false;
    return was;
}

} // namespace Mavowing::Flight

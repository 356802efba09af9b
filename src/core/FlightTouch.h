#pragma once
// The touch flight controls: which finger holds the stick, the boost button and the paint button,
// and what the stick reads. Each control is owned by at most one finger at a time; a finger never
// moves from one control to another. Positions are layout units (origin top left, y down).
//
// A touch that lands in the outer ring of the stick (beyond the drawn stick, within its reach) is
// measured from where it landed, so the stick starts at rest instead of jumping.

#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Mavowing::Flight {

struct FlightTouch {
    static constexpr float Travel = 64.0f;             // finger distance for full deflection
    static constexpr float StickDeadzone = 4.8f;       // distance that gives no deflection
    static constexpr float FlickTravel = 40.0f;        // full deflection of the flick stick
    static constexpr float StickTouchRadius = 84.0f;   // a touch this close takes the stick
    static constexpr float OriginalStickRadius = 62.0f; // the drawn stick: inside, measured from the centre
    static constexpr float BoostRadius = 46.0f;        // a touch this close takes the boost button
    static constexpr float PaintButtonRadius = 40.0f;  // and the paint button

    glm::vec2 stickTouchOffset{0.0f}; // first touch's offset from the centre when in the outer ring
    std::int64_t stickFinger = -1;    // owning touch ids, -1 free
    std::int64_t boostFinger = -1;
    std::int64_t paintFinger = -1;
    bool paintPressed = false;        // a paint press waits to be taken
    int PaintTarget = -1;             // rival glider picked by a direct paint tap, -1 the button
    glm::vec3 PaintSpot{0.0f};        // the picked point on that glider, its local space
    glm::vec2 Stick{0.0f};            // steering deflection, length 0..1; x right, y down
    glm::vec2 FlickStick{0.0f};       // the same direction with the shorter travel, for flicks

    bool Steering() const { return stickFinger >= 0; }
    bool Boost() const { return boostFinger >= 0; }
    bool Painting() const { return paintFinger >= 0; }
    bool OwnsPaint(std::int64_t id) const { return id >= 0 && id == paintFinger; }
    static bool HitsStick(glm::vec2 p, glm::vec2 stick);

    // A touch went down near a control: the stick, else boost, else paint takes it when free.
    void Begin(std::int64_t id, glm::vec2 p, glm::vec2 stick, glm::vec2 boost, glm::vec2 paint);
    // A touch moved or stayed; only the stick's finger steers.
    void Move(std::int64_t id, glm::vec2 p, glm::vec2 stick);
    // A touch went down on a rival glider.
    void BeginPaint(std::int64_t id, int target, const glm::vec3& spot);
    // A touch ended or was cancelled (a cancelled paint touch withdraws its press).
    void End(std::int64_t id, bool canceled);
    void Clear();
    bool ConsumePaintPress();
};

} // namespace Mavowing::Flight

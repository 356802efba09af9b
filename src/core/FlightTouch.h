#pragma once
// What the touch flight controls hand the frame loop on a phone: the stick's deflection and
// whether boost is held. The touch controls piece reads the fingers into it (finger ownership,
// the paint button and the trick flicks come with that piece); until then it rests at zero.

#include <glm/vec2.hpp>

namespace Mavowing::Flight {

struct FlightTouch {
    glm::vec2 Stick{0.0f}; // stick deflection, each axis -1..1; x right, y down
    bool Boost = false;    // the boost button is held this frame
};

} // namespace Mavowing::Flight

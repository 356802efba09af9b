/*
 * Corrects positions against Valley::Height by raising y alone, so x and z never change.
 */
#include "sim/OnlineTerrain.h"

#include <algorithm>

#include "sim/Valley.h"

namespace Mavowing::Flight {

glm::vec3 OnlineTerrain::Clear(glm::vec3 p) {
    return {p.x, std::max(p.y, Valley::Height(p.x, p.z) + Clearance), p.z};
}

glm::vec3 OnlineTerrain::Eye(glm::vec3 plane, glm::vec3 eye, bool parked, bool serverTerrain) {
    if (parked) return eye;
    for (int i = 1; i <= 6; ++i) {
        const float t = static_cast<float>(i) / 6.0f;
        const glm::vec3 s = plane + (eye - plane) * t; // with the eye as lifted so far
        const float c = Valley::Height(s.x, s.z) + EyeClearance - s.y;
        // A sample at fraction t rises by t times the eye's lift, hence the division: 3 units
        // short at t = 0.5 lifts the eye 6. Earlier samples only rise further.
        if (c > 0.0f) eye.y += c / t;
    }
    if (!serverTerrain) eye.y = std::max(eye.y, EyeFloor);
    return eye;
}

} // namespace Mavowing::Flight

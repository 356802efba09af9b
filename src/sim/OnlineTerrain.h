#pragma once
// The two small height functions of online flight: keeping a received glider pose clear of the
// ground, and keeping the chase camera's eye out of the hills.

#include <glm/vec3.hpp>

namespace Mavowing::Flight {

class OnlineTerrain {
public:
    OnlineTerrain() = delete;

    static constexpr float AirOrigin = 136.0f; // world height of the room service's altitude zero
    static constexpr float Clearance = 16.0f;  // an airborne pose stays this far above the ground
    static constexpr float EyeClearance = 8.0f; // the camera's line of sight stays this far up
    static constexpr float EyeFloor = 178.0f;  // lowest eye without the room's terrain rules

    // p lifted to at least Clearance above the ground.
    static glm::vec3 Clear(glm::vec3 p);

    // The chase camera's eye kept clear of the ground on its way from the glider (plane) to the
    // wanted eye: six samples along the line, each lifting the eye so the sample clears the ground
    // by EyeClearance. Parked pilots keep the eye unchanged; without the room's terrain rules
    // (serverTerrain false) the eye also stays at or above EyeFloor.
    static glm::vec3 Eye(glm::vec3 plane, glm::vec3 eye, bool parked, bool serverTerrain = false);
};

} // namespace Mavowing::Flight

/*
 * Each pair of functions undoes the other, apart from whole turns of heading and pit numbers
 * beyond one round of eight.
 */
#include "sim/RoomMap.h"

#include <cmath>

#include "sim/Mathf.h"
#include "sim/OnlineTerrain.h"

namespace Mavowing::Flight::RoomMap {

namespace {
constexpr float DegreesPerRadian = 57.29578f;
}

glm::quat Rotation() { return glm::angleAxis(Turn * Mathf::Deg2Rad, glm::vec3(0.0f, 1.0f, 0.0f)); }

glm::vec3 ToWorld(glm::vec3 s) {
    return Rotation() * glm::vec3(s.x, s.y + OnlineTerrain::AirOrigin, -s.z);
}

glm::vec3 ToServer(glm::vec3 w) {
    // Undoes ToWorld in reverse: the turn first, then the height offset and the z flip.
    glm::vec3 u = glm::inverse(Rotation()) * w;
    return {u.x, u.y - OnlineTerrain::AirOrigin, -u.z};
}

float YawToWorld(float radians) { return radians * DegreesPerRadian + Turn; }

float YawToServer(float degrees) {
    // 350 degrees becomes 327.5, wrapped to -32.5, about -0.567 radians.
    float d = Mathf::DeltaAngle(0.0f, degrees - Turn); // -180..180
    return d / DegreesPerRadian;
}

float PitchToWorld(float radians) { return radians * DegreesPerRadian; }
float PitchToServer(float degrees) { return degrees / DegreesPerRadian; }

float BankToWorld(float fraction) { return fraction * -FullBank; }
float BankToServer(float degrees) { return degrees / -FullBank; }

// Adding 8 lifts a negative remainder: pit 9 gives -1, then 7. Pits 0 and 8 share port 0.
int PortOfPit(int pit) { return ((8 - pit) % 8 + 8) % 8; }
int PitOfPort(int port) { return ((8 - port) % 8 + 8) % 8; }

} // namespace Mavowing::Flight::RoomMap

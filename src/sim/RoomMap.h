#pragma once
// The one conversion between the game's world and the room service's map. The service keeps its
// altitude zero at the world height OnlineTerrain::AirOrigin, runs z the other way, and its map is
// turned by 22.5 degrees about the vertical; it speaks angles in radians, bank as a fraction of the
// full 42-degree bank, and numbers its pit stations so that port = (8 - pit) mod 8.
// The game maps received frames to the world with it; the service maps its simulation out with it.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace Mavowing::Flight::RoomMap {

constexpr float Turn = 22.5f;     // degrees the service's map is turned about the vertical
constexpr float FullBank = 42.0f; // degrees of bank the service's fraction 1 stands for

// The turn of the service's map as a rotation (world = Rotation * flipped service point).
glm::quat Rotation();

// A service position (x, y, z) in the world, and back.
glm::vec3 ToWorld(glm::vec3 server);
glm::vec3 ToServer(glm::vec3 world);

// Heading: service radians to world degrees (yaw * 57.29578 + 22.5), and back (within -pi..pi).
float YawToWorld(float radians);
float YawToServer(float degrees);
// Pitch: radians to degrees, nose up positive on both sides.
float PitchToWorld(float radians);
float PitchToServer(float degrees);
// Bank: the service's fraction to the degrees the glider shows (fraction * -42), and back.
float BankToWorld(float fraction);
float BankToServer(float degrees);

// Pit station numbers: the game's port of a service pit 0..8 ((8 - pit) with a non-negative
// remainder), and the service's pit 0..7 of a port.
int PortOfPit(int pit);
int PitOfPort(int port);

} // namespace Mavowing::Flight::RoomMap

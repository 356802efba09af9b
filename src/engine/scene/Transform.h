#pragma once
// Rotation and matrix helpers of the world frame.
//
// The world has y up, z forward and x right. Euler angles (x, y, z) in degrees are applied roll
// (about z) first, then x, then yaw (about y): rotation = yaw * x * roll. Each is a right-hand
// rotation about its axis, so yaw 0 looks along +z and yaw 90 along +x, and a positive x angle
// tips the nose (+z) down toward -y. A glider's pitch (positive nose up) therefore goes in as the
// x angle -pitch: Euler(-pitch, yaw, 0) * +z = (cos p sin y, sin p, cos p cos y).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Mavowing::Engine::Transform {

constexpr glm::vec3 Right{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 Up{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 Forward{0.0f, 0.0f, 1.0f};

// yaw(y) * pitch(x) * roll(z), angles in degrees.
glm::quat Euler(float x, float y, float z);
inline glm::quat Euler(const glm::vec3& angles) { return Euler(angles.x, angles.y, angles.z); }

// The Euler angles (degrees, each wrapped to [0, 360)) that Euler() turns back into q.
glm::vec3 EulerAngles(const glm::quat& q);

// The rotation whose +z is `forward` and whose +y lies in the plane of forward and `up`.
// A zero forward gives the identity; an up parallel to forward picks another up.
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = Up);

// A right-hand rotation of `degrees` about `axis` (normalised here).
glm::quat AngleAxis(float degrees, const glm::vec3& axis);

// The rotation that turns direction `from` into direction `to` along the shortest arc.
glm::quat FromToRotation(const glm::vec3& from, const glm::vec3& to);

// The angle between two rotations in degrees, 0..180.
float Angle(const glm::quat& a, const glm::quat& b);

// Spherical interpolation, t clamped to [0, 1].
glm::quat Slerp(const glm::quat& a, const glm::quat& b, float t);

// translate * rotate * scale.
glm::mat4 TRS(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale);

} // namespace Mavowing::Engine::Transform

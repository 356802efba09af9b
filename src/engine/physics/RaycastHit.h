#pragma once
// What a ray or sphere cast met: one contact on one collider.

#include <cstdint>

#include <glm/glm.hpp>

namespace Mavowing::Engine {

class MeshCollider;

// Bit masks of collider layers (0..31), as for cameras' culling masks.
constexpr std::uint32_t AllLayers = 0xFFFFFFFFu;
constexpr std::uint32_t LayerBit(int layer) { return layer >= 0 && layer < 32 ? (1u << layer) : 0u; }

struct RaycastHit {
    glm::vec3 point{0.0f};               // world space, on the collider's surface
    glm::vec3 normal{0.0f, 1.0f, 0.0f};  // unit; the surface normal facing the cast (against its direction)
    float distance = 0.0f;               // along the cast direction: to `point` for a ray, to the sphere's
                                         // centre at the moment of contact for a sphere cast
    float fraction = 0.0f;               // distance / the cast's length, 0..1
    MeshCollider* collider = nullptr;    // the collider met; never null in a reported hit
    int triangleIndex = -1;              // index of the triangle met (indices[3t..3t+2]), -1 if unknown
};

} // namespace Mavowing::Engine

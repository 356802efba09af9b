#pragma once
// Internal to engine/physics: the collision-library objects behind MeshCollider and Physics.

#include <cmath>
#include <memory>
#include <vector>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"

namespace Mavowing::Engine {

struct MeshCollider::Shape {
    std::vector<btScalar> vertices; // x, y, z per vertex, world space
    std::vector<int> indices;       // three per triangle
    btTriangleIndexVertexArray mesh; // views vertices and indices
    std::unique_ptr<btBvhTriangleMeshShape> tree;
    btCollisionObject object; // user pointer: the owning MeshCollider
};

struct Physics::World {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<MeshCollider*> colliders; // in the world, in the order added
};

inline btVector3 ToBt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// Checks a cast and normalises it: false for a zero or non-finite direction or origin, or a distance
// that is not above 0; an over-long or infinite distance is cut to MaxCastDistance.
inline bool PrepareCast(const glm::vec3& origin, const glm::vec3& direction, float& distance, glm::vec3& unit) {
    const float length = glm::length(direction);
    if (!(distance > 0.0f) || !(length > 1e-12f) || !std::isfinite(length)) return false;
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z)) return false;
    if (!(distance <= MeshCollider::MaxCastDistance)) distance = MeshCollider::MaxCastDistance;
    unit = direction / length;
    return true;
}

} // namespace Mavowing::Engine

#pragma once
// The collision world: the colliders of a scene, and ray and sphere casts against all of them, filtered
// by layer mask and by the trigger flag.
//
// Casts write into the caller's hit or buffer and do not allocate once the world has done its first
// cast. Colliders are static: add them after building the scenery, remove them (or destroy them) when
// the scene goes away.

#include <cstdint>
#include <memory>
#include <span>

#include <glm/glm.hpp>

#include "engine/physics/MeshCollider.h"
#include "engine/physics/RaycastHit.h"
#include "engine/scene/Bounds.h"

namespace Mavowing::Engine {

enum class TriggerQuery : std::uint8_t {
    Ignore,  // trigger volumes are passed through (the default of every cast)
    Collide, // trigger volumes are met like other colliders
};

class Physics {
public:
    Physics();
    ~Physics(); // detaches every collider still in the world
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // Adds a valid collider (an empty one is ignored); a collider in another world moves here.
    void Add(MeshCollider& collider);
    void Remove(MeshCollider& collider);
    int ColliderCount() const;

    // The nearest front face along the ray within maxDistance, among enabled colliders whose layer is in
    // `layerMask`. Same rules as MeshCollider::Raycast.
    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, std::uint32_t layerMask = AllLayers,
                 TriggerQuery triggers = TriggerQuery::Ignore) const;

    // Sweeps a sphere of `radius` (> 0) from `origin` along `direction` (any length but zero) for
    // `distance` (> 0), and writes what it meets into `results`: one contact per collider, the first
    // point of that collider the sphere touches, nearest first. Only enabled colliders whose layer is in
    // `layerMask` count; triggers are ignored. When more colliders are met than `results` holds, the
    // nearest ones are kept. Returns the number of contacts written.
    //
    // A contact's `distance` is how far the sphere's centre travelled before touching, its `point` the
    // touched surface point and its `normal` the direction from that point to the sphere's centre.
    // A sphere that already overlaps a triangle where it starts reports it at distance 0 when it moves
    // into the triangle, and not at all when it moves away from it (a drop leaving a wall does not meet
    // that wall again).
    int SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, float distance,
                   std::span<RaycastHit> results, std::uint32_t layerMask = AllLayers) const;

    struct World; // the collision world (no collision headers here)

private:
    friend class MeshCollider;
    void Detach(MeshCollider& collider);

    std::unique_ptr<World> world; // never null
};

} // namespace Mavowing::Engine

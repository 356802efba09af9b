#pragma once
// A static triangle-mesh collider (a bounding-volume tree over its triangles) for ray and sphere casts:
// the valley's buildings are one of these.
//
// The triangles are copied at creation and placed in the world by `localToWorld` (baked into the
// copy), so the source mesh may change or go away afterwards; a collider never moves. Triangles with an
// index out of range, or with a vertex that is not finite, make the whole mesh refused: the collider
// is then empty (Valid() false, with a warning) and is never hit.
//
// Faces and sides. A triangle (a, b, c) faces the side toward which (b - a) x (c - a) points, as for
// rendering. Rays hit a triangle only from its front: a ray that meets a triangle from behind passes
// through it. So a ray that starts inside a closed, outward-facing mesh (a house) returns no hit for
// that mesh: it meets only the back faces of the walls on its way out. Sphere casts treat triangles as
// two-sided: a sphere touches a wall from either side.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <glm/glm.hpp>

#include "engine/physics/RaycastHit.h"
#include "engine/scene/Bounds.h"

namespace Mavowing::Engine {

class Mesh;
class Physics;

class MeshCollider {
public:
    // Triangles from plain arrays: `indices` is a triangle list (a multiple of 3) into `positions`.
    MeshCollider(std::span<const glm::vec3> positions, std::span<const std::uint32_t> indices,
                 const glm::mat4& localToWorld = glm::mat4(1.0f), std::string name = {});
    // Every triangle of every sub-mesh of `mesh`.
    explicit MeshCollider(const Mesh& mesh, const glm::mat4& localToWorld = glm::mat4(1.0f));
    ~MeshCollider(); // leaves the world it was added to
    MeshCollider(const MeshCollider&) = delete;
    MeshCollider& operator=(const MeshCollider&) = delete;

    std::string name;       // for logs
    int layer = 0;          // 0..31; casts take the collider when their layer mask has bit `layer`
    bool isTrigger = false; // a trigger volume: casts that ignore triggers pass through it
    bool enabled = true;    // a disabled collider is met by no cast

    bool Valid() const { return triangleCount > 0; }
    int TriangleCount() const { return triangleCount; }
    // World-space box around the triangles (exact, without any margin). Empty at the origin when the
    // collider is not valid.
    const Bounds& GetBounds() const { return bounds; }

    // The first front face along the ray within maxDistance (> 0; an infinite distance is taken as
    // MaxCastDistance). Ignores `enabled`, the layer and the trigger flag: the caller chose this
    // collider. `ray.direction` need not be unit length; a zero or non-finite ray meets nothing.
    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const;

    Physics* World() const { return world; } // the world this collider was added to, or null

    // Casts longer than this are cut to it: the collision tree works in single precision.
    static constexpr float MaxCastDistance = 100000.0f;

    struct Shape; // the collision tree and its collision object (no collision headers here)

private:
    friend class Physics;
    void Build(std::span<const glm::vec3> positions, std::span<const std::uint32_t> indices,
               const glm::mat4& localToWorld);

    std::unique_ptr<Shape> shape; // null when not valid
    Bounds bounds;                // world space
    int triangleCount = 0;        // triangles in the tree
    Physics* world = nullptr;     // set by Physics::Add
};

} // namespace Mavowing::Engine

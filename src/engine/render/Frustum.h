#pragma once
// The six planes of a camera's view volume, for culling renderers by their world bounds.
//
// Planes come from the combined projection * world-to-camera matrix, so whatever that matrix is
// (a perspective, an orthographic shadow volume, a mirror camera's oblique near plane) the planes
// follow it. Each plane keeps the inside on its positive side. No GL here.

#include "engine/scene/Bounds.h"

#include <glm/glm.hpp>

namespace Mavowing::Engine {

struct Frustum {
    glm::vec4 planes[6]; // (normal, d): a point p is inside when dot(normal, p) + d >= 0 for all six

    // From a GL clip matrix (projection * world-to-camera): clip-space -w <= x, y, z <= w.
    static Frustum FromMatrix(const glm::mat4& clip);

    // False only when the box lies wholly outside one plane (a box across a corner may pass).
    bool Intersects(const Bounds& worldBox) const;
};

} // namespace Mavowing::Engine

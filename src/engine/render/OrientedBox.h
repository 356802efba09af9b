#pragma once
// A box turned any way in the world, for culling against an orthographic volume such as the sun's
// shadow map. A plane-by-plane frustum test passes long boxes that lie across a turned volume's
// corner (the valley's ground strips are thousands of units wide); this test separates along the
// axes of both boxes and their cross products, so it passes only boxes that really overlap.
// No GL here.

#include <glm/glm.hpp>

#include "engine/scene/Bounds.h"

namespace Mavowing::Engine {

struct OrientedBox {
    glm::vec3 center{0.0f};        // world position of the centre
    glm::vec3 halfAxes[3] = {};    // world vectors from the centre to the middle of three faces

    // The volume an orthographic clip matrix (projection * world-to-view) keeps: clip -1..1 on
    // every axis. The matrix must be affine (an orthographic projection).
    static OrientedBox FromOrthographic(const glm::mat4& clip);

    // True when the world-aligned box and this box overlap (touching counts).
    bool Intersects(const Bounds& worldBox) const;
};

} // namespace Mavowing::Engine

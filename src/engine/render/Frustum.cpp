#include "engine/render/Frustum.h"

namespace Mavowing::Engine {

Frustum Frustum::FromMatrix(const glm::mat4& m) {
    // Rows of the matrix; glm stores columns, so row i is (m[0][i], m[1][i], m[2][i], m[3][i]).
    auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Frustum f;
    f.planes[0] = r3 + r0; // left
    f.planes[1] = r3 - r0; // right
    f.planes[2] = r3 + r1; // bottom
    f.planes[3] = r3 - r1; // top
    f.planes[4] = r3 + r2; // near
    f.planes[5] = r3 - r2; // far
    for (glm::vec4& p : f.planes) {
        float length = glm::length(glm::vec3(p));
        if (length > 0.0f) p /= length;
    }
    return f;
}

bool Frustum::Intersects(const Bounds& box) const {
    for (const glm::vec4& p : planes) {
        const glm::vec3 n(p);
        // The box's reach along the plane normal.
        const float radius = glm::dot(box.extents, glm::abs(n));
        if (glm::dot(n, box.center) + p.w < -radius) return false;
    }
    return true;
}

} // namespace Mavowing::Engine

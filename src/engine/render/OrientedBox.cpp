#include "engine/render/OrientedBox.h"

#include <cmath>

namespace Mavowing::Engine {

OrientedBox OrientedBox::FromOrthographic(const glm::mat4& clip) {
    // The inverse carries the clip cube back into the world: its origin to the centre and its
    // unit axes to the half axes.
    const glm::mat4 toWorld = glm::inverse(clip);
    OrientedBox box;
    box.center = glm::vec3(toWorld[3]) / toWorld[3][3];
    for (int i = 0; i < 3; ++i) box.halfAxes[i] = glm::vec3(toWorld[i]) / toWorld[3][3];
    return box;
}

bool OrientedBox::Intersects(const Bounds& worldBox) const {
    const glm::vec3 offset = center - worldBox.center;
    // Separated along `axis` when the centres lie farther apart than the two boxes reach.
    auto separated = [&](const glm::vec3& axis) {
        const float reachA = glm::dot(worldBox.extents, glm::abs(axis));
        const float reachB = std::fabs(glm::dot(halfAxes[0], axis)) + std::fabs(glm::dot(halfAxes[1], axis)) +
                             std::fabs(glm::dot(halfAxes[2], axis));
        // A hair of slack so that a face-to-face touch is not lost to rounding.
        return std::fabs(glm::dot(offset, axis)) > (reachA + reachB) * 1.0001f + 1e-4f;
    };
    const glm::vec3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const glm::vec3& a : world)
        if (separated(a)) return false;
    for (const glm::vec3& b : halfAxes)
        if (separated(b)) return false;
    // Edge against edge; a cross product of parallel edges is zero and separates nothing.
    for (const glm::vec3& a : world)
        for (const glm::vec3& b : halfAxes)
            if (separated(glm::cross(a, b))) return false;
    return true;
}

} // namespace Mavowing::Engine

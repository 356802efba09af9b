#include "engine/render/TrailStrip.h"

#include <algorithm>

#include "engine/scene/TrailRenderer.h"

namespace Mavowing::Engine {

int AppendTrailStrip(const TrailRenderer& trail, const glm::vec3& eye, std::vector<RenderVertex>& out) {
    const int kept = trail.PointCount();
    // The live head, unless it sits on the newest kept point (it was just recorded there).
    const bool head = trail.HasHead() && (kept == 0 || glm::length(trail.Head() - trail.GetPoint(kept - 1).position) > 1e-5f);
    const int total = kept + (head ? 1 : 0);
    if (total < 2) return 0;
    const float life = trail.time > 0.0f ? trail.time : 1.0f;
    const float now = trail.Now();
    // Point i of the strip: kept points oldest first, then the live head.
    auto pointAt = [&](int i) -> glm::vec3 { return i < kept ? trail.GetPoint(i).position : trail.Head(); };
    auto ageAt = [&](int i) -> float {
        if (i >= kept) return 0.0f;
        return std::clamp((now - trail.GetPoint(i).time) / life, 0.0f, 1.0f);
    };

    glm::vec3 lastSide(0.0f, 1.0f, 0.0f);
    for (int i = 0; i < total; ++i) {
        const glm::vec3 p = pointAt(i);
        const glm::vec3 tangent = pointAt(std::min(i + 1, total - 1)) - pointAt(std::max(i - 1, 0));
        const glm::vec3 toEye = eye - p;
        glm::vec3 side = glm::cross(tangent, toEye);
        const float length = glm::length(side);
        if (length > 1e-6f) {
            side /= length;
            lastSide = side;
        } else {
            side = lastSide; // seen end on, or two points in one place
        }
        const float t = ageAt(i);
        const float half = 0.5f * trail.WidthAt(t);
        const Color32 color = ToColor32(trail.ColorAt(t));
        const float eyeDistance = glm::length(toEye);
        const glm::vec3 normal = eyeDistance > 0.0f ? toEye / eyeDistance : glm::vec3(0.0f, 1.0f, 0.0f);
        out.push_back(RenderVertex{p + side * half, normal, color, {t, 0.0f}, {0.0f, 0.0f}});
        out.push_back(RenderVertex{p - side * half, normal, color, {t, 1.0f}, {0.0f, 0.0f}});
    }
    return total * 2;
}

} // namespace Mavowing::Engine

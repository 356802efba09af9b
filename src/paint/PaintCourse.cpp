/*
 * Tests a moving paint drop against a list of paper triangles and projects offsets onto the radar.
 * TouchesPaper first cuts the drop's path to the part inside a sphere around the model's origin,
 * then walks that part in small steps. At each step NearestFold finds the closest paper point,
 * falling back on OnEdge when the foot of the perpendicular lies outside a triangle. The functions
 * keep no state, and points and faces must share one model space.
 */
#include "paint/PaintCourse.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "sim/Mathf.h"

namespace Mavowing::Flight {

namespace {
float LengthSquared(const glm::vec3& v) { return glm::dot(v, v); }
constexpr float BoundRadiusSquared = 0.6084f; // 0.78 model units about the origin
// The radius is 0.074.
constexpr float TouchSquared = 0.005476f;     // a drop's radius squared, model units
constexpr float MarchStep = 0.05f;            // model units between samples
} // namespace

glm::vec3 PaintCourse::OnEdge(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 ab = b - a;
    // The floor on the divisor covers an edge whose ends coincide: the dot product is then 0 and
    // the result is a.
    const float t = Mathf::Clamp01(glm::dot(p - a, ab) / std::max(LengthSquared(ab), 1e-7f));
    return a + ab * t;
}

glm::vec3 PaintCourse::NearestFold(std::span<const glm::vec3> faces, const glm::vec3& p) {
    glm::vec3 best(0.0f);
    float bestDistance = 0.0f;
    bool any = false;
    for (size_t i = 0; i + 2 < faces.size(); i += 3) {
        const glm::vec3& a = faces[i];
        const glm::vec3& b = faces[i + 1];
        const glm::vec3& c = faces[i + 2];
        const glm::vec3 n = glm::cross(b - a, c - a);
        // n is not of unit length, so the projection onto the plane divides by its squared length.
        glm::vec3 q = p - n * (glm::dot(p - a, n) / std::max(LengthSquared(n), 1e-7f));
        // A negative sign means q lies on the outer side of that edge. n comes from the same
        // corner order, so the test holds for either winding.
        const bool outside = glm::dot(n, glm::cross(b - a, q - a)) < 0.0f ||
                             glm::dot(n, glm::cross(c - b, q - b)) < 0.0f ||
                             glm::dot(n, glm::cross(a - c, q - c)) < 0.0f;
        if (outside) {
            const glm::vec3 e0 = OnEdge(q, a, b);
            const glm::vec3 e1 = OnEdge(q, b, c);
            const glm::vec3 e2 = OnEdge(q, c, a);
            glm::vec3 w = LengthSquared(e0 - q) < LengthSquared(e1 - q) ? e0 : e1;
            if (LengthSquared(e2 - q) < LengthSquared(w - q)) w = e2;
            q = w;
        }
        const float d = LengthSquared(q - p);
        if (!any || d < bestDistance) {
            any = true;
            best = q;
            bestDistance = d;
        }
    }
    return best;
}

bool PaintCourse::TouchesPaper(const glm::vec3& a, const glm::vec3& b, std::span<const glm::vec3> faces, float& t,
                               glm::vec3& fold) {
    t = 0.0f;
    fold = glm::vec3(0.0f);
    const float L = glm::length(b - a);
    const glm::vec3 u = L > 1e-6f ? (b - a) / L : glm::vec3(0.0f);
    const float k = glm::dot(a, u);
    // The squared half-length of the path's chord through the sphere; negative when the line
    // misses it. The line enters at -k - root and leaves at -k + root.
    const float w = BoundRadiusSquared - LengthSquared(a - u * k);
    if (w < 0.0f) return false;
    const float root = std::sqrt(w);
    const float far = std::min(root - k, L);
    const float near = std::max(0.0f, -k - root);
    if (far < near) return false;
    // Rounding up keeps samples at most 0.05 apart, less than the drop's radius: a stretch of 0.32
    // gives 7 steps of about 0.046. A drop that stands still gets its one point tested.
    const int N = std::max(1, static_cast<int>(std::ceil((far - near) / MarchStep)));
    for (int j = 0; j <= N; ++j) {
        const float s = near + (far - near) * Mathf::Clamp01(static_cast<float>(j) / static_cast<float>(N));
        const glm::vec3 x = a + u * s;
        const glm::vec3 f = NearestFold(faces, x);
        if (LengthSquared(x - f) <= TouchSquared) {
            // A fraction of the whole path, not of the clipped part, so AdvanceDrop can compare it
            // with the scenery's fraction.
            t = L > 0.0f ? s / L : 0.0f;
            fold = f;
            return true;
        }
    }
    return false;
}

glm::vec2 PaintCourse::RadarOffset(const glm::vec3& delta, float yaw) {
    const float r = -yaw * Mathf::Deg2Rad;
    // A turn by r about the vertical (yaw r maps +z onto (sin r, 0, cos r)).
    const float x = delta.x * std::cos(r) + delta.z * std::sin(r);
    const float z = -delta.x * std::sin(r) + delta.z * std::cos(r);
    // Ahead is negative y: at yaw 0 an offset of 100 units along +z gives (0, -0.5). Offsets past
    // the rim come out longer than 1.
    return {x / RadarRange, -z / RadarRange};
}

} // namespace Mavowing::Flight

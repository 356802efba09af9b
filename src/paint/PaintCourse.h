#pragma once
// Geometry of paint against the folded paper: the nearest point on the folds, the nearest point of
// a segment, the swept touch test of a drop, and the radar projection. Model units of the glider
// (one unit is 7.4 world units on an unfolded glider).

#include <span>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Mavowing::Flight {

class PaintCourse {
public:
    PaintCourse() = delete;

    static constexpr int Capacity = 200;       // a full paint load, drops
    static constexpr float RadarRange = 200.0f; // units at the radar's rim
    static constexpr float Interval = 0.18f;   // s between shots

    // The point of the paper (every three points one triangle) nearest to p; zero when empty.
    static glm::vec3 NearestFold(std::span<const glm::vec3> faces, const glm::vec3& p);
    // The point of segment a-b nearest to p.
    static glm::vec3 OnEdge(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);
    // Whether a drop moving from a to b touches the paper; the fraction t of the way and the
    // paper point.
    static bool TouchesPaper(const glm::vec3& a, const glm::vec3& b, std::span<const glm::vec3> faces, float& t,
                             glm::vec3& fold);
    // A world offset on the radar: heading up, 200 units at the rim.
    static glm::vec2 RadarOffset(const glm::vec3& delta, float yaw);
};

} // namespace Mavowing::Flight

#pragma once
// A trail behind a moving object: every frame the scene hands it its object's world position; it
// keeps a point whenever the object has moved at least minVertexDistance from the last kept point,
// and forgets points older than `time` seconds. The renderer draws the kept points plus the live
// head (the object's current position) as a camera-facing ribbon, width and colour interpolated
// from the head (start) to the oldest point (end).
//
// Points live in a fixed ring made at creation: when it is full the oldest point is dropped.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {

class SceneObject;
class Material;

class TrailRenderer {
public:
    struct Point {
        glm::vec3 position; // world space
        float time;         // scene time (seconds) when recorded
    };

    TrailRenderer(SceneObject* object, int capacity);

    std::shared_ptr<Material> material;
    bool enabled = true;            // drawn when enabled and the object active
    bool emitting = true;           // records new points; old ones still age out while off
    float time = 0.5f;              // seconds a point lives
    float minVertexDistance = 0.1f; // world units between kept points
    float widthStart = 1.0f;        // world units at the head
    float widthEnd = 0.0f;          // at the oldest point
    Color colorStart{1.0f};         // at the head
    Color colorEnd{1.0f, 1.0f, 1.0f, 0.0f};

    SceneObject* Object() const { return object; }

    // Records the object's current position at scene time `now` and drops expired points.
    void Record(float now);
    // Records an explicit position (tests, and Record itself).
    void AddPosition(const glm::vec3& world, float now);
    // Drops every point.
    void Clear();

    int Capacity() const { return static_cast<int>(ring.size()); }
    int PointCount() const { return count; }
    // Kept points from the oldest (0) to the newest (PointCount() - 1).
    const Point& GetPoint(int index) const;
    // The live head: the last position handed to Record/AddPosition, and whether there is one.
    const glm::vec3& Head() const { return head; }
    bool HasHead() const { return hasHead; }
    float Now() const { return lastTime; } // the scene time of the last Record
    // Width and colour at age fraction t (0 = head, 1 = a point as old as `time`).
    float WidthAt(float t) const { return widthStart + (widthEnd - widthStart) * t; }
    Color ColorAt(float t) const { return colorStart + (colorEnd - colorStart) * t; }

private:
    void Expire(float now);

    SceneObject* object;      // owner, never null
    std::vector<Point> ring;  // capacity fixed at creation
    int first = 0;            // ring index of the oldest kept point
    int count = 0;            // kept points, 0..capacity
    glm::vec3 head{0.0f};     // newest position seen
    bool hasHead = false;     // a position was seen since creation or Clear
    float lastTime = 0.0f;    // scene seconds of the newest record
};

} // namespace Mavowing::Engine

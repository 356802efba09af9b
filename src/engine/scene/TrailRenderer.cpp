/*
 * Keeps a time-ordered window of positions in a ring, described by first and count. While
 * emitting, each new position first expires old points, then moves the head, and is stored only if
 * it lies far enough from the newest kept point.
 */
#include "engine/scene/TrailRenderer.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"

namespace Mavowing::Engine {

TrailRenderer::TrailRenderer(SceneObject* owner, int capacity)
    : object(owner), ring(static_cast<size_t>(std::max(capacity, 2))) {}

void TrailRenderer::Record(float now) { AddPosition(object->Position(), now); }

void TrailRenderer::Expire(float now) {
    while (count > 0 && now - ring[static_cast<size_t>(first)].time > time) {
        first = (first + 1) % Capacity();
        --count;
    }
    if (count == 0) first = 0;
}

void TrailRenderer::AddPosition(const glm::vec3& world, float now) {
    lastTime = now;
    Expire(now);
    if (!emitting) {
        // A trail that does not emit leaves its object: the kept points age out where they are.
        hasHead = false;
        return;
    }
    head = world;
    hasHead = true;
    if (count > 0) {
        const Point& newest = GetPoint(count - 1);
        // The head has already moved, so small steps still update it without using a slot.
        if (glm::distance(newest.position, world) < minVertexDistance) return;
    }
    // With capacity 4 and first 3, dropping the oldest gives first 0 and count 3, so the write
    // below reuses slot 3.
    if (count == Capacity()) {
        first = (first + 1) % Capacity();
        --count;
    }
    ring[static_cast<size_t>((first + count) % Capacity())] = {world, now};
    ++count;
}

void TrailRenderer::Clear() {
    first = 0;
    count = 0;
    hasHead = false;
}

const TrailRenderer::Point& TrailRenderer::GetPoint(int index) const {
    index = std::clamp(index, 0, std::max(count - 1, 0));
    return ring[static_cast<size_t>((first + index) % Capacity())];
}

} // namespace Mavowing::Engine

#pragma once
// A trail as a camera-facing ribbon: one pair of vertices per kept point (oldest first) and one
// for the live head, as a triangle strip. Each pair straddles the trail's path, turned to face the
// eye, as wide as the trail is at that point's age; its colour is the trail's colour at that age.
// u runs with the age (0 at the head, 1 at a point as old as the trail's time), v across (0, 1).
// No GL here.

#include <vector>

#include <glm/glm.hpp>

#include "engine/render/RenderVertex.h"

namespace Mavowing::Engine {

class TrailRenderer;

// Appends the trail's strip to `out` (nothing when it has fewer than two points) and returns the
// number of vertices added.
int AppendTrailStrip(const TrailRenderer& trail, const glm::vec3& eye, std::vector<RenderVertex>& out);

} // namespace Mavowing::Engine

#pragma once
// The vertex layout the renderer uploads for meshes and trails: every channel, with defaults
// filled in for the channels a mesh lacks. No GL here.

#include <glm/glm.hpp>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {

struct RenderVertex {
    glm::vec3 position; // object space (trails: world space)
    glm::vec3 normal;   // unit
    Color32 color;      // RGBA8
    glm::vec2 uv;       // first texture channel
    glm::vec2 uv2;      // second texture channel
};
static_assert(sizeof(RenderVertex) == 44, "tightly packed vertex");

} // namespace Mavowing::Engine

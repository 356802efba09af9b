#pragma once
// A directional light shining along its object's +z. The scene's sun casts the soft shadow.

#include <cstdint>

#include <glm/glm.hpp>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {

class SceneObject;

enum class ShadowMode : std::uint8_t { None, Hard, Soft };

class Light {
public:
    explicit Light(SceneObject* object) : object(object) {}

    bool enabled = true;
    float intensity = 1.0f;            // multiplier of color
    Color color{1.0f};                 // linear RGB
    ShadowMode shadows = ShadowMode::None;
    float shadowStrength = 1.0f;       // 0 (no darkening) .. 1 (full shadow)
    float shadowSoftness = 1.0f;       // filter radius in shadow-map texels (Soft)
    float shadowBias = 0.05f;          // world units along the light
    float shadowNormalBias = 0.4f;     // shadow-map texels along the surface normal
    std::uint32_t cullingMask = 0xffffffffu; // layers lit

    SceneObject* Object() const { return object; }
    // The world direction the light travels (its object's forward).
    glm::vec3 Direction() const;
    bool Active() const; // enabled and the object active in the hierarchy

private:
    SceneObject* object; // owner, never null
};

} // namespace Mavowing::Engine

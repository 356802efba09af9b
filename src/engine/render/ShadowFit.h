#pragma once
// Where the sun's shadow map looks: an orthographic volume along the sun's direction that holds
// the part of the camera's view out to the shadow distance.
//
// The volume is a square around the bounding sphere of that slice of the view, so its size does
// not change as the camera turns; its centre is snapped to whole shadow-map texels in the sun's
// frame, so shadow edges stay still while the camera moves. It reaches back toward the sun by
// `casterReach` beyond the sphere, so hills and boxes outside the view still cast into it.
// No GL here.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Mavowing::Engine {

struct ShadowView {
    glm::vec3 cameraPosition{0.0f};              // world position of the viewing camera
    glm::quat cameraRotation{1, 0, 0, 0};        // world rotation; the camera looks along its +z
    float fieldOfView = 60.0f;                   // vertical, degrees
    float aspect = 16.0f / 9.0f;                 // width / height
    float nearPlane = 0.3f;                      // world units
    float shadowDistance = 80.0f;                // world units from the camera; shadows end there
    glm::vec3 sunDirection{0.0f, -1.0f, 0.0f};   // the way the sunlight travels (unit)
    int resolution = 2048;                       // shadow map texels along each side
    float casterReach = 0.0f;                    // extra world units toward the sun; 0 = the sphere's radius
    // World units the volume reaches beyond the view's sphere on every side. With a margin the
    // centre is snapped to a grid of that step instead of single texels, so the volume stays put
    // (and a shadow map rendered into it stays valid) while the camera moves within the margin.
    float margin = 0.0f;
};

struct ShadowFit {
    glm::mat4 view{1.0f};       // world to the sun's frame (GL convention, looking along -z)
    glm::mat4 projection{1.0f}; // orthographic
    glm::mat4 viewProjection{1.0f};
    float depthRange = 1.0f;    // world units covered by depth 0..1
    float texelSize = 1.0f;     // world units per shadow-map texel
    glm::vec3 center{0.0f};     // centre of the covered sphere (snapped)
    float radius = 1.0f;        // radius of the covered sphere, world units
};

ShadowFit FitShadow(const ShadowView& v);

} // namespace Mavowing::Engine

#pragma once
// The scene's environment: three-colour ambient light, reflections, the sky and distance fog.

#include <memory>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {

class Material;
class Light;

struct Lighting {
    // Ambient light blended by the surface normal's y: sky above, equator at the horizon, ground below.
    Color ambientSky{0.6f, 0.66f, 0.73f, 1.0f};
    Color ambientEquator{0.49f, 0.48f, 0.48f, 1.0f};
    Color ambientGround{0.38f, 0.36f, 0.29f, 1.0f};
    float ambientIntensity = 1.0f;          // multiplier of the three colours
    float reflectionIntensity = 1.0f;       // 0..1, environment reflection strength
    std::shared_ptr<Material> skybox;       // drawn for cameras clearing to the sky; null = sky colour
    Color skyColor{0.55f, 0.7f, 0.9f, 1.0f}; // clear colour of sky cameras without a skybox
    Light* sun = nullptr;                   // the shadow-casting light; null = the first light with shadows

    bool fog = false;
    Color fogColor{0.7f, 0.78f, 0.86f, 1.0f};
    float fogStart = 300.0f;                // world units from the camera, linear fog
    float fogEnd = 2400.0f;
};

} // namespace Mavowing::Engine

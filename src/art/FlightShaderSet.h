#pragma once
// The flight scene's shaders (GLSL ES 3.00), one maker per name in FlightShaders. Each returns a
// fresh Shader with its sources and draw state; RegisterFlightShaders puts them in the registry.

#include <memory>
#include <vector>

namespace Mavowing::Engine {
struct Shader;
}

namespace Mavowing::Flight {

// Every flight shader, in a fixed order: paper, pilot, practice glider, landscape, scenery,
// river, leaves, tree shade, slipstream, painted sky.
std::vector<std::shared_ptr<Engine::Shader>> MakeFlightShaderSet();

} // namespace Mavowing::Flight

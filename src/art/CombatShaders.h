#pragma once
// The shaders of the paint fight: wet drops and flecks ("WatercolourInk"), splashes on the valley
// ("SceneryWash"), and the crown of brush tips at a hit ("PaintCrown").

#include <memory>
#include <vector>

namespace Mavowing::Engine {
struct Shader;
}

namespace Mavowing::Flight {

std::vector<std::shared_ptr<Engine::Shader>> MakeCombatShaders();

} // namespace Mavowing::Flight

#pragma once
// The hangar menu's generated pictures: the folded paper-plane emblem (128 x 128) and the warm fade
// behind the menu column (128 x 1). Both are GUI pictures, stored top row first, clamped, without
// mipmaps.

#include <memory>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {
class Texture;
}

namespace Mavowing::Flight::MenuArt {

// The emblem: white paper faces over a blue fold, on transparent ground.
std::shared_ptr<Engine::Texture> PlaneMark(const Engine::Color& paper, const Engine::Color& fold);
// The fade: (1, 0.92, 0.82) at alpha 0.65 on the left to nothing on the right.
std::shared_ptr<Engine::Texture> Wash();
// The paint sight, three square cells side by side: free (a light ring with four ticks), holding
// a glider (a gold ring with corner brackets and a centre dot), a hit (a pink burst).
std::shared_ptr<Engine::Texture> Sight(const Engine::Color& light, const Engine::Color& held, const Engine::Color& hit);

} // namespace Mavowing::Flight::MenuArt

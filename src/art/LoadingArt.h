#pragma once
// The loading screen's pictures, painted by code (written top row first, for the GUI).

#include <memory>

namespace Mavowing::Engine {
class Texture;
}

namespace Mavowing::Flight {

// A watercolour valley under a dawn sky, 640 x 360, opaque.
std::shared_ptr<Engine::Texture> MakeLoadingPanorama();
// The title emblem: a folded paper glider on a round wash, 256 x 256, transparent around it.
std::shared_ptr<Engine::Texture> MakeLoadingLogo();

} // namespace Mavowing::Flight

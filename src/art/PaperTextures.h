#pragma once
// Textures painted by code for the flight scene: the paper grain every paper shader multiplies in,
// the six-picture foliage atlas of the valley's cut-out plants and the 2 x 2 print atlas of the
// chalets' walls and roofs. Deterministic: the same pixels on every run.

#include <memory>

namespace Mavowing::Engine {
class Texture;
}

namespace Mavowing::Flight::PaperTextures {

constexpr int GrainSize = 128;      // square, tiles seamlessly
constexpr int FoliageCell = 128;    // pixels per picture; the atlas is 3 x 2 pictures
constexpr int PrintCell = 128;      // pixels per print; the atlas is 2 x 2 prints

// Grey paper fibre: R = fine fibre (about 0.5 mean), G = coarse cockling, B = sparse flecks,
// A = 1. Repeats, mipmapped.
std::shared_ptr<Engine::Texture> MakePaperGrain();
// The cut-out plants: column = species mod 3, row 1 for spruce, linden, cherry and row 0 for
// birch, flowers, reeds (rows counted upward); each picture stands on its bottom edge. RGB is the
// painted colour, A the cut-out (0 outside the silhouette).
std::shared_ptr<Engine::Texture> MakeFoliageAtlas();
// The chalet prints, v up the wall: (0, 1) gable end walls, (1, 1) long side walls, (0, 0) tiled
// roofs, (1, 0) slate roofs.
std::shared_ptr<Engine::Texture> MakePrintAtlas();

} // namespace Mavowing::Flight::PaperTextures

#pragma once
// The flight scene's art, made by code at start-up: the player's glider model, the paper and pilot
// materials, the valley's materials, the painted sky and the shaders they draw with.
//
// Everything is deterministic (the same bytes on every run) and made once; nothing here runs per
// frame. The shaders are GLSL ES 3.00 on the renderer's contract (engine/render/BuiltinShaders.h)
// and read the per-glider properties by name:
//   paper ("Mavowing/GliderPaper"):   _Damage (0..1), _Stain (colour), _WingFold (0..1),
//                                     _BrokenWing (-1..1), _Color (the seat colour)
//   pilot ("Mavowing/GliderPilot"):   _Dye (colour), _ScarfWind (phase rad, airspeed 0..1,
//                                     boost 0..1, bank -1..1), _SleevePulse (left, right 0..1)
//   rival ("PracticeGlider"):         _Color, _Pigment (stain texture), _PlayerInk, _Wet, _Mix

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {
class Assets;
class Material;
class Mesh;
class Scene;
class SceneObject;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

// Shader registry names.
namespace FlightShaders {
constexpr std::string_view GliderPaper = "Mavowing/GliderPaper";       // slot 0 of the player's glider
constexpr std::string_view GliderPilot = "Mavowing/GliderPilot";       // slot 1: pilot, streamer, sleeves
constexpr std::string_view PracticeGlider = "PracticeGlider";          // the seven folded rival gliders
constexpr std::string_view Landscape = "Mavowing/Landscape";           // the valley ground
constexpr std::string_view Scenery = "Mavowing/Scenery";               // vertex-coloured paper scenery
constexpr std::string_view River = "Mavowing/River";                   // river with the mirror texture
constexpr std::string_view Leaves = "Mavowing/Leaves";                 // woodland crowns
constexpr std::string_view TreeShade = "Mavowing/TreeShade";           // soft cut-out shadows on the ground
constexpr std::string_view Slipstream = "Mavowing/Slipstream";         // wing trails
constexpr std::string_view PaintedSky = "Mavowing/PaintedSky";         // the skybox
constexpr std::string_view PitBanner = "Mavowing/PitBanner";           // a station's flag banner (_MainTex)
constexpr std::string_view PitGlass = "PitGlass";                      // the pit shields (_Color)
} // namespace FlightShaders

// Registry name of the paper grain texture the paper shaders may sample ("_Grain").
constexpr std::string_view PaperGrainTexture = "Art/PaperGrain";

// The eight seat colours, in seat-colour order.
inline constexpr std::array<std::string_view, 8> SeatColorHex = {
    "F4F1E9", "4C4846", "F05D56", "FF984F", "FFD04E", "80C563", "5B8FE3", "9370CF"};

struct FlightAssets {                        // what the flight scene hands the controller
    Engine::SceneObject* whitePrefab = nullptr; // inactive template: the player's glider model, a
                                             // MeshRenderer with two material slots (sub-mesh 0 =
                                             // paper, sub-mesh 1 = pilot, streamer, two sleeves)
    std::vector<std::shared_ptr<Engine::Material>> paperColors; // 8, one per seat colour
    std::shared_ptr<Engine::Material> pilotAndPods, landscape, sky, scenery, river, leaves,
                                      treeShade, slipstream;
};

// Registers every flight shader and the paper grain texture under their names (replacing earlier
// registrations of the same names).
void RegisterFlightShaders(Engine::Assets& assets);

// Makes the shaders (through RegisterFlightShaders), the materials and the inactive glider template
// in `scene`. Also sets the scene's skybox to the painted sky.
FlightAssets MakeFlightAssets(Engine::Scene& scene, Engine::Assets& assets);

// The player's glider model in model units (x right wing, y up, z forward to the nose, about 1.1
// long): sub-mesh 0 the folded paper, sub-mesh 1 the pilot, the streamer and the two paint
// sleeves. Streamer vertices carry uv1.x = distance along the streamer 0..1 (root to tail) and
// uv1.y = 1; sleeve vertices carry uv1.y = 2 (left) or 3 (right) with uv1.x = 0..1 toward the
// mouth; the sleeves' card struts uv1.y = 4; the pilot uv1 = 0. Every vertex carries uv0 = (span
// -1..1 from the left tip to the right tip, length 0..1 tail to nose).
std::shared_ptr<Engine::Mesh> MakePaperGliderMesh();

// "RRGGBB" to a colour (alpha 1); anything that is not six hex digits gives white.
Engine::Color HexColor(std::string_view hex);

} // namespace Mavowing::Flight

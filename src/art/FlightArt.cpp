/*
 * Fills the asset registry with the flight shaders and three textures painted by code, then builds
 * from them the materials and the glider template that the flight scene uses. Shaders and textures
 * are reached through the registry by name, so registration has to come before a material is made.
 * The materials share one grain texture, fetched once and passed to each. Colours are written as
 * hex text and converted on the way into the materials. The result is handed back as one bundle,
 * while the scene itself also receives the template object and the sky.
 */
#include "art/FlightArt.h"

#include "art/CombatShaders.h"
#include "art/FlightShaderSet.h"
#include "art/PilotFlags.h"
#include "art/PaperTextures.h"
#include "engine/assets/Assets.h"
#include "engine/log/Log.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Flight {

namespace {

constexpr std::string_view FoliageAtlasTexture = "Art/FoliageAtlas";
constexpr std::string_view PrintAtlasTexture = "Art/ChaletPrints";

// Gives 0 to 15 for either letter case and -1 for other characters; HexColor relies on that
// negative value to fall back to white.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The shader is looked up by its registry name, so RegisterFlightShaders must have run on the same
// `assets` first.
std::shared_ptr<Engine::Material> MaterialOf(Engine::Assets& assets, std::string_view shader, const char* name,
                                             const std::shared_ptr<Engine::Texture>& grain) {
    auto m = Engine::Material::FromShader(shader, assets);
    m->name = name;
    m->SetTexture("_Grain", grain);
    return m;
}

} // namespace

// Each pair of digits becomes one channel, high digit first: in "F05D56", 5D is 5 * 16 + 13 = 93,
// and 93 / 255 gives a green of about 0.365.
Engine::Color HexColor(std::string_view hex) {
    // The length is checked before the loop, which reads exactly six characters without a bounds
    // check of its own.
    if (hex.size() != 6) return Engine::Color(1.0f);
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = HexDigit(hex[static_cast<size_t>(i)]);
        if (v[i] < 0) return Engine::Color(1.0f);
    }
    return {static_cast<float>(v[0] * 16 + v[1]) / 255.0f, static_cast<float>(v[2] * 16 + v[3]) / 255.0f,
            static_cast<float>(v[4] * 16 + v[5]) / 255.0f, 1.0f};
}

void RegisterFlightShaders(Engine::Assets& assets) {
    Engine::BuiltinShaders::Register(assets);
    for (auto& shader : MakeFlightShaderSet()) assets.AddShader(shader);
    for (auto& shader : MakeCombatShaders()) assets.AddShader(shader);
    // Shaders are added on every call, but a texture already held under its name is kept, so
    // calling again does not paint it a second time.
    if (!assets.HasTexture(PaperGrainTexture)) assets.AddTexture(std::string(PaperGrainTexture), PaperTextures::MakePaperGrain());
    if (!assets.HasTexture(FoliageAtlasTexture))
        assets.AddTexture(std::string(FoliageAtlasTexture), PaperTextures::MakeFoliageAtlas());
    if (!assets.HasTexture(PrintAtlasTexture)) assets.AddTexture(std::string(PrintAtlasTexture), PaperTextures::MakePrintAtlas());
}

FlightAssets MakeFlightAssets(Engine::Scene& scene, Engine::Assets& assets) {
    // Must stay first: the texture lookups and every MaterialOf call below depend on these names
    // being registered.
    RegisterFlightShaders(assets);
    RegisterPilotFlags(assets); // the stations' banners and the name tags fly them from the start
    const auto grain = assets.GetTexture(PaperGrainTexture);
    const auto foliage = assets.GetTexture(FoliageAtlasTexture);
    const auto prints = assets.GetTexture(PrintAtlasTexture);
    FlightAssets art;

    // The paper in each seat colour, and the pilot with the streamer and the sleeves.
    art.paperColors.reserve(SeatColorHex.size());
    // The position in paperColors is the seat colour's index in SeatColorHex, so the push order
    // matters. Each seat has a material of its own, so tinting one leaves the others alone.
    for (std::string_view hex : SeatColorHex) {
        auto paper = MaterialOf(assets, FlightShaders::GliderPaper, "Glider paper", grain);
        paper->name += ' ';
        paper->name += hex;
        paper->SetMainColor(HexColor(hex));
        paper->SetColor("_Stain", Engine::Color(0.0f));
        art.paperColors.push_back(paper);
    }
    art.pilotAndPods = MaterialOf(assets, FlightShaders::GliderPilot, "Pilot and sleeves", grain);
    // Starts in the first seat colour, to match paperColors[0] on the template below.
    art.pilotAndPods->SetColor("_Dye", HexColor(SeatColorHex[0]));

    // The valley.
    art.landscape = MaterialOf(assets, FlightShaders::Landscape, "Landscape", grain);
    art.landscape->SetFloat("_CliffMapping", 1.0f); // grain along each face's own axis on steep ground
    art.scenery = MaterialOf(assets, FlightShaders::Scenery, "Scenery", grain);
    art.scenery->SetTexture("_Prints", prints);
    art.river = MaterialOf(assets, FlightShaders::River, "River", grain);
    art.leaves = MaterialOf(assets, FlightShaders::Leaves, "Leaves", grain);
    art.leaves->SetTexture("_Atlas", foliage);
    art.treeShade = MaterialOf(assets, FlightShaders::TreeShade, "Tree shade", grain);
    art.treeShade->SetTexture("_Atlas", foliage);
    art.slipstream = MaterialOf(assets, FlightShaders::Slipstream, "Slipstream", grain);
    art.slipstream->SetMainColor(Engine::Color(1.0f));

    // The painted sky: a clear alpine blue over a pale, warm horizon.
    art.sky = MaterialOf(assets, FlightShaders::PaintedSky, "Painted sky", grain);
    art.sky->SetColor("_TopColor", HexColor("6A9FDD"));
    art.sky->SetColor("_HorizonColor", HexColor("DCE8EC"));
    art.sky->SetColor("_BottomColor", HexColor("C9D3CF"));
    art.sky->SetColor("_CloudColor", HexColor("FFFCF6"));
    scene.lighting.skybox = art.sky;

    // The glider template: inactive, so it is never drawn itself; the controller makes its glider
    // from it.
    art.whitePrefab = scene.CreateObject("Paper glider template");
    art.whitePrefab->SetActive(false);
    Engine::MeshRenderer* renderer = scene.AddMeshRenderer(art.whitePrefab);
    renderer->mesh = MakePaperGliderMesh();
    // The order follows the mesh's sub-meshes: paper in slot 0, pilot, streamer and sleeves in
    // slot 1. Swapping them would draw each part with the other's shader.
    renderer->materials = {art.paperColors[0], art.pilotAndPods};
    renderer->castShadows = true;
    renderer->receiveShadows = true;
    return art;
}

} // namespace Mavowing::Flight

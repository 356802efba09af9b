// The pit stations' art, built once at creation: the eight stations on their summits with a
// banner above each left hut, a folded-glass shield per seat (hidden until a pilot parks) and the
// six ground crew figures. The match display places, shows and hides them later.

#include <string>

#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "art/FlightArt.h"
#include "valley/AirportArt.h"

namespace Mavowing::Flight {

void PracticeFlight::BuildPorts() {
    Engine::Scene& scene = *GetScene();
    const std::shared_ptr<Engine::Material>& scenery = assigned.scenery;

    // The seat paints, the flag pictures and the pellets' art come first: the banners show the flags.
    BuildSeatPaints();

    // The banner's cloth: flag pictures are stored top row first, and the banner is read from the
    // side facing the valley's centre (the quad's back), so its picture is turned half round.
    const std::shared_ptr<Engine::Mesh> bannerCloth = Engine::BuiltinMesh::Quad();
    bannerCloth->name = "Pit banner cloth";
    for (glm::vec2& uv : bannerCloth->uv0) uv = glm::vec2(1.0f) - uv;
    bannerCloth->MarkChanged();
    const std::shared_ptr<Engine::Mesh> glass = Engine::BuiltinMesh::Sphere(0.5f, 24, 16);
    const bool bannerShader = assets->HasShader(FlightShaders::PitBanner);
    for (int k = 0; k < PitMatch::Seats; ++k) {
        tones[k] = Hex(colorHex[k]);
        stations[k] = AirportArt::Build(Object(), scenery, k, tones[k]);
        flags[k] = assets->GetTexture("PilotFlags/" + regions[k]);

        // The banner above the left hut shows a seat's flag; it is cloth, not something paint hits.
        if (stations[k] != nullptr) {
            Engine::SceneObject* banner = scene.CreateObject("Pit banner", stations[k]);
            banner->SetLocalPosition({-16.0f, 10.0f, 14.0f});
            banner->SetLocalScale({4.0f, 2.65f, 1.0f});
            Engine::MeshRenderer* cloth = scene.AddMeshRenderer(banner);
            cloth->mesh = bannerCloth;
            cloth->castShadows = false;
            auto material = slipstream ? slipstream->Copy() : Engine::Material::FromShader(FlightShaders::PitBanner, *assets);
            if (bannerShader) material->SetShader(assets->GetShader(FlightShaders::PitBanner));
            if (flags[k]) material->SetTexture("_MainTex", flags[k]);
            material->SetMainColor(Engine::Color(1.0f));
            cloth->SetMaterial(material);
            pennants[k] = std::move(material);
        }

        // The shield: a glass bubble over a parked glider, hidden until the match display shows it.
        Engine::SceneObject* shield = scene.CreateObject("Folded glass shield", Object());
        Engine::MeshRenderer* bubble = scene.AddMeshRenderer(shield);
        bubble->mesh = glass;
        bubble->castShadows = false;
        barriers[k] = Engine::Material::FromShader(FlightShaders::PitGlass, *assets);
        barriers[k]->SetColor(ColorId, SeaGlass); // the slot exists before the match tints it in flight
        bubble->SetMaterial(barriers[k]);
        shield->SetActive(false);
        shields[k] = shield;
    }
    for (int i = 0; i < static_cast<int>(staff.size()); ++i) staff[i] = AirportArt::Crew(Object(), scenery, i);
}

} // namespace Mavowing::Flight

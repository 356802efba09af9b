/*
 * Builds the flight scene in two steps that can run apart: the art is made first, then handed to
 * the controller. FlightLoading calls AddFlightController by itself once its art is painted, while
 * BuildFlightScene does both in one go.
 */
#include "startup/FlightScene.h"

#include "art/FlightArt.h"
#include "core/PracticeFlight.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Scene.h"

namespace Mavowing::Flight {

PracticeFlight* AddFlightController(Engine::Scene& scene, Engine::Assets& assets, const FlightAssets& art) {
    PracticeFlight::SceneAssets assigned;
    assigned.whitePrefab = art.whitePrefab;
    assigned.paperColors = art.paperColors;
    assigned.pilotAndPods = art.pilotAndPods;
    assigned.landscape = art.landscape;
    assigned.sky = art.sky;
    assigned.scenery = art.scenery;
    assigned.river = art.river;
    assigned.leaves = art.leaves;
    assigned.treeShade = art.treeShade;
    assigned.slipstream = art.slipstream;
    PracticeFlight::Services services;
    services.assets = &assets;
    Engine::SceneObject* holder = scene.CreateObject("Practice flight");
    return scene.AddBehaviour<PracticeFlight>(holder, std::move(assigned), services);
}

PracticeFlight* BuildFlightScene(Engine::Scene& scene, Engine::Assets& assets) {
    return AddFlightController(scene, assets, MakeFlightAssets(scene, assets));
}

float FlightSceneBuilder(Engine::Scene& scene) {
    BuildFlightScene(scene, Engine::Assets::Global());
    // Reports the load as complete after one call; FlightLoading's own step returns 0.35 or 0.5
    // while work remains.
    return 1.0f;
}

} // namespace Mavowing::Flight

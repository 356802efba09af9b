#pragma once
// The flight scene's set-up: the art made by code is handed to the controller before its creation,
// then the controller object with PracticeFlight is added (its creation builds the rest).

namespace Mavowing::Engine {
class Assets;
class Scene;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class PracticeFlight;
struct FlightAssets;

// Builds the flight scene into `scene`: the flight art (MakeFlightAssets), then the object
// "Practice flight" with the controller. Returns the controller.
PracticeFlight* BuildFlightScene(Engine::Scene& scene, Engine::Assets& assets);

// The second half of BuildFlightScene: the controller object over art made earlier.
PracticeFlight* AddFlightController(Engine::Scene& scene, Engine::Assets& assets, const FlightAssets& art);

// The same as a background scene builder: one call does all of it and reports 1 (complete).
float FlightSceneBuilder(Engine::Scene& scene);

} // namespace Mavowing::Flight

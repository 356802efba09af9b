// The flight controller's frame in a match, headless: the game step alone (the controller's
// frame loop: input, arena frame, scarf wind, pose and camera, the rival gliders' pose), and the
// whole application frame around it (scene, GUI passes, null renderer).

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/store/Preferences.h"

namespace {

using namespace Mavowing;

struct FlightRig {
    Engine::Assets assets;
    Engine::Preferences store{"/nonexistent-mavowing-bench"};
    std::unique_ptr<Engine::Application> app;
    Flight::PracticeFlight* flight = nullptr;

    FlightRig() {
        std::vector<std::string> cl = {"--headless", "--fixed-step", "60", "--size", "1280x720"};
        app = std::make_unique<Engine::Application>(Engine::CommandLine::Parse(cl), Engine::AppConfig{});
        app->Init();
        assets.SetDirectory(MAVOWING_ASSET_DIR);
        Engine::Scene& scene = app->CurrentScene();
        Flight::PracticeFlight::SceneAssets given;
        Engine::SceneObject* prefab = scene.CreateObject("Glider template");
        scene.AddMeshRenderer(prefab)->mesh = Engine::BuiltinMesh::Box(glm::vec3(1.0f, 0.1f, 1.1f));
        prefab->SetActive(false);
        given.whitePrefab = prefab;
        for (int i = 0; i < 8; ++i) given.paperColors.push_back(std::make_shared<Engine::Material>(assets.DefaultShader()));
        given.pilotAndPods = std::make_shared<Engine::Material>(assets.DefaultShader());
        given.river = std::make_shared<Engine::Material>(assets.DefaultShader());
        given.slipstream = std::make_shared<Engine::Material>(assets.DefaultShader());
        given.buildings = scene.CreateObject("Baked valley");
        Flight::PracticeFlight::Services services;
        services.store = &store;
        services.assets = &assets;
        flight = scene.AddBehaviour<Flight::PracticeFlight>(scene.CreateObject("Practice flight"), given, services);
        app->Frame();
        Relaunch();
        app->GetInput().InjectKey(Engine::Key::D, true); // a long right turn
        app->GetInput().InjectKey(Engine::Key::Space, true);
        for (int i = 0; i < 120; ++i) app->Frame();
    }

    void Relaunch() {
        flight->ResetRun(true);
        flight->countdown = 0.0f;
    }
    void KeepFlying() {
        if (flight->Run().State() != Mavowing::Flight::FlightRun::Flying) Relaunch();
    }
};

void BM_GameStepInFlight(benchmark::State& state) {
    FlightRig f;
    Engine::Time& clock = f.app->Clock();
    for (auto _ : state) {
        clock.Advance(1.0 / 60.0);
        f.flight->Update();
        f.KeepFlying();
    }
    benchmark::DoNotOptimize(f.flight->Run().Position());
}
BENCHMARK(BM_GameStepInFlight);

void BM_AppFrameInFlight(benchmark::State& state) {
    FlightRig f;
    for (auto _ : state) {
        f.app->Frame();
        f.KeepFlying();
    }
    benchmark::DoNotOptimize(f.flight->Run().Position());
}
BENCHMARK(BM_AppFrameInFlight);

// The game step of a fight: eight pilots, the rivals steering and firing, every one of the 56
// pellets in flight (idle ones are thrown again from their rival), the local drops from the held
// fire key, and the stains drying on the paper.
void BM_GameStepInAFight(benchmark::State& state) {
    FlightRig f;
    f.app->GetInput().InjectKey(Engine::Key::F, true);
    Mavowing::Flight::PracticeFlight& pf = *f.flight;
    Engine::Time& clock = f.app->Clock();
    int thrown = 0;
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& pellet : pf.pellets) {
            if (pellet.age > 0.0f) continue;
            const auto& shooter = pf.match.pilots[1 + thrown++ % Mavowing::Flight::PracticeFlight::Rivals];
            pellet.owner = shooter.id;
            pellet.age = 1.25f;
            pellet.position = shooter.Pos();
            pellet.velocity = glm::normalize(pf.Me().Pos() - shooter.Pos() + glm::vec3(0.0f, 3.0f, 0.0f)) * 125.0f;
        }
        // A paint hit on one of the gliders every half second, so some stain is always drying.
        if (steps++ % 30 == 0) {
            const int g = static_cast<int>(steps / 30 % Mavowing::Flight::PracticeFlight::Rivals);
            Mavowing::Flight::PaperPaint& paper = pf.paper[g];
            if (paper.impressions > 40) paper.Clear();
            paper.Dab(0.3f * std::sin(0.7f * paper.impressions), 0.0f, 0.2f * std::cos(1.3f * paper.impressions), 0);
        }
        state.ResumeTiming();
        clock.Advance(1.0 / 60.0);
        pf.Update();
        f.KeepFlying();
    }
    state.counters["pellets thrown"] = thrown;
    benchmark::DoNotOptimize(pf.Run().Position());
}
BENCHMARK(BM_GameStepInAFight)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

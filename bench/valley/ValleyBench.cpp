// The one-time build of the valley at creation: the ground and river strips (six height calls
// per ground vertex) and whatever scenery the valley has.

#include <benchmark/benchmark.h>

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "valley/SightVolumes.h"
#include "valley/ValleyMeshes.h"
#include "engine/physics/Physics.h"
#include "sim/Random.h"
#include "sim/Valley.h"
#include <cmath>
#include <vector>

using namespace Mavowing;

static void BM_ValleyMake(benchmark::State& state) {
    const bool mobile = state.range(0) != 0;
    auto material = std::make_shared<Engine::Material>(nullptr);
    long vertices = 0;
    for (auto _ : state) {
        Engine::Scene scene;
        Engine::SceneObject* parent = scene.CreateObject("Valley");
        Flight::ValleyMeshes::Make(parent, material, material, material, material, material, mobile);
        state.PauseTiming();
        vertices = 0;
        for (Engine::SceneObject* child : parent->Children()) vertices += child->meshRenderer->mesh->VertexCount();
        state.ResumeTiming();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ValleyMake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_GroundColour(benchmark::State& state) {
    float x = -300, z = -2400;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Flight::ValleyMeshes::Ground(x, z, {0.2f, 0.95f, 0.1f}));
        x = x > 300 ? -300 : x + 1.3f;
        z = z > 2400 ? -2400 : z + 2.1f;
    }
}
BENCHMARK(BM_GroundColour);

// The three parts of the build on their own: ground and river, the settlements (with the
// scenery collider), the woods.
static void BM_ValleyPart(benchmark::State& state) {
    auto material = std::make_shared<Engine::Material>(nullptr);
    for (auto _ : state) {
        Engine::Scene scene;
        Engine::SceneObject* parent = scene.CreateObject("Valley");
        switch (state.range(0)) {
        case 0: Flight::ValleyMeshes::GroundAndRiver(parent, material, material, 1); break;
        case 1: Flight::ValleyMeshes::Settlements(parent, material, material); break;
        default: Flight::ValleyMeshes::Woodland(parent, material, material, 1); break;
        }
    }
}
BENCHMARK(BM_ValleyPart)->ArgName("ground0_settlements1_woods2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A paint drop's step against the whole scenery: a sphere of 0.16 swept over one frame of flight
// (about 2 units), at points spread over the villages, the river and the open air. Warm: the
// collision world has cast before.
static void BM_SceneryDropCast(benchmark::State& state) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Valley");
    auto material = std::make_shared<Engine::Material>(nullptr);
    Engine::MeshCollider* collider = Flight::ValleyMeshes::Settlements(parent, material, material);
    Engine::Physics& world = *collider->World();
    struct Step {
        glm::vec3 from, delta;
    };
    std::vector<Step> steps;
    Flight::SeededRandom random(9);
    for (int i = 0; i < 256; ++i) {
        const float z = random.Range(-1100, 1000);
        const float x = Flight::Valley::River(z) + random.Range(-80, 80);
        const float y = Flight::Valley::Height(x, z) + random.Range(0.5f, 25);
        steps.push_back({{x, y, z}, glm::vec3(random.Range(-1, 1), random.Range(-0.6f, 0.2f), random.Range(-1, 1)) * 2.0f});
    }
    Engine::RaycastHit contacts[4];
    size_t i = 0;
    long met = 0;
    for (auto _ : state) {
        const Step& s = steps[i++ & 255];
        met += world.SphereCast(s.from, 0.16f, s.delta, glm::length(s.delta), contacts);
    }
    state.counters["hit_share"] = static_cast<double>(met) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SceneryDropCast);

// The chase camera's sight test of one frame: the thin line and the fatter look-ahead from a
// glider low over the valley floor to a camera 15 units behind it, against the woods, the
// scenery mesh and the ground (no stations: they are scene objects of the controller).
static void BM_CameraSightLine(benchmark::State& state) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Valley");
    auto material = std::make_shared<Engine::Material>(nullptr);
    Engine::MeshCollider* collider = Flight::ValleyMeshes::Settlements(parent, material, material);
    Flight::ValleyMeshes::Woodland(parent, material, material, 1);
    Flight::SightVolumes sight;
    sight.GatherTrees(parent);
    sight.SetScenery(collider);
    struct Line {
        glm::vec3 glider, camera;
    };
    std::vector<Line> lines;
    Flight::SeededRandom random(11);
    for (int i = 0; i < 256; ++i) {
        const float z = random.Range(-1100, 1000);
        const float x = Flight::Valley::River(z) + random.Range(-150, 150);
        const glm::vec3 glider(x, Flight::Valley::Height(x, z) + random.Range(2, 20), z);
        const float yaw = random.Range(0, 6.2831853f);
        lines.push_back({glider, glider + glm::vec3(-14.4f * std::sin(yaw), 5.4f, -14.4f * std::cos(yaw))});
    }
    size_t i = 0;
    double pulled = 0;
    for (auto _ : state) {
        const Line& l = lines[i++ & 255];
        const float clear = sight.Clear(l.glider, l.camera, 0.8f);
        benchmark::DoNotOptimize(sight.Clear(l.glider, l.camera, 0.8f, 2.5f));
        pulled += clear < glm::length(l.camera - l.glider) ? 1 : 0;
    }
    state.counters["trees"] = static_cast<double>(sight.Trees().size());
    state.counters["blocked_share"] = pulled / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CameraSightLine);

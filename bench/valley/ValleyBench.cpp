// The one-time build of the valley at creation: the ground and river strips (six height calls
// per ground vertex) and whatever scenery the valley has.

#include <benchmark/benchmark.h>

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "valley/ValleyMeshes.h"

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

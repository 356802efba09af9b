// The collision costs of the valley's buildings: building the one scenery collider at creation, and
// the sphere and ray casts that every paint drop and pellet makes each frame.

#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include "engine/physics/Physics.h"
#include "engine/scene/Mesh.h"

namespace {

using namespace Mavowing::Engine;

// A village-like scenery mesh over a 400 x 400 area: `houses` boxes of 4 x 5 x 6 units and
// `boulders` low spheres (96 triangles each), all in one triangle list, as the valley builds it.
struct Scenery {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
};

Scenery MakeScenery(int houses, int boulders) {
    Scenery s;
    std::mt19937 random(445);
    std::uniform_real_distribution<float> across(-200.0f, 200.0f);
    auto append = [&](const Mesh& m, const glm::vec3& at, const glm::vec3& scale) {
        const auto base = static_cast<std::uint32_t>(s.positions.size());
        for (const glm::vec3& p : m.positions) s.positions.push_back(at + p * scale);
        for (std::uint32_t i : m.indices) s.indices.push_back(base + i);
    };
    auto box = BuiltinMesh::Box();
    auto rock = BuiltinMesh::Sphere(0.5f, 8, 7);
    for (int i = 0; i < houses; ++i) append(*box, {across(random), 2.5f, across(random)}, {4, 5, 6});
    for (int i = 0; i < boulders; ++i) append(*rock, {across(random), 0.3f, across(random)}, glm::vec3(1.6f));
    return s;
}

const Scenery& Village() {
    static const Scenery village = MakeScenery(90, 1200);
    return village;
}

// Drops flying over the village: start points and one frame's travel (speed 40 units/s at 60 fps,
// falling), a fifth of them aimed low enough to meet something.
struct DropPath {
    glm::vec3 from;
    glm::vec3 delta;
};
std::vector<DropPath> DropPaths(int count) {
    std::mt19937 random(705);
    std::uniform_real_distribution<float> across(-200.0f, 200.0f), height(0.2f, 12.0f), angle(0.0f, 6.2831853f);
    std::vector<DropPath> paths;
    for (int i = 0; i < count; ++i) {
        const float a = angle(random);
        paths.push_back({{across(random), i % 5 == 0 ? height(random) * 0.3f : height(random), across(random)},
                         glm::vec3(std::cos(a), -0.3f, std::sin(a)) * (40.0f / 60.0f)});
    }
    return paths;
}

void BM_BuildSceneryCollider(benchmark::State& state) {
    const Scenery s = MakeScenery(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        MeshCollider collider(s.positions, s.indices);
        benchmark::DoNotOptimize(collider.TriangleCount());
    }
    state.counters["triangles"] = static_cast<double>(s.indices.size() / 3);
}
BENCHMARK(BM_BuildSceneryCollider)->Args({90, 0})->Args({90, 1200})->Unit(benchmark::kMillisecond);

// One drop's frame against the buildings: the 0.16 sphere cast into an 8-contact buffer.
void BM_DropSphereCast(benchmark::State& state) {
    MeshCollider buildings(Village().positions, Village().indices);
    Physics world;
    world.Add(buildings);
    const std::vector<DropPath> paths = DropPaths(1024);
    RaycastHit contacts[8];
    size_t i = 0;
    long met = 0;
    for (auto _ : state) {
        const DropPath& p = paths[i++ & 1023];
        met += world.SphereCast(p.from, 0.16f, p.delta, glm::length(p.delta), contacts);
    }
    state.counters["contacts/cast"] = benchmark::Counter(static_cast<double>(met) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DropSphereCast);

// The fallback ray of a drop against the building collider alone.
void BM_DropRaycast(benchmark::State& state) {
    MeshCollider buildings(Village().positions, Village().indices);
    const std::vector<DropPath> paths = DropPaths(1024);
    RaycastHit hit;
    size_t i = 0;
    for (auto _ : state) {
        const DropPath& p = paths[i++ & 1023];
        benchmark::DoNotOptimize(buildings.Raycast({p.from, p.delta}, glm::length(p.delta), hit));
    }
}
BENCHMARK(BM_DropRaycast);

// A long sweep right across the village (an aim test), meeting several colliders' worth of triangles.
void BM_LongSphereCast(benchmark::State& state) {
    MeshCollider buildings(Village().positions, Village().indices);
    Physics world;
    world.Add(buildings);
    RaycastHit contacts[8];
    float z = -150.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.SphereCast({-210.0f, 1.0f, z}, 0.5f, {1, 0, 0}, 420.0f, contacts));
        z = z > 150.0f ? -150.0f : z + 7.0f;
    }
}
BENCHMARK(BM_LongSphereCast);

} // namespace

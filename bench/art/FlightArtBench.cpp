// What the flight art costs at start-up (it is all made once, at creation).

#include <benchmark/benchmark.h>

#include "art/FlightArt.h"
#include "art/FlightShaderSet.h"
#include "art/PaperTextures.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"

namespace {

using namespace Mavowing;

// The result is a temporary that ends with the statement, so each pass times making it and letting
// it go; DoNotOptimize keeps the compiler from dropping the unused value.
void BM_PaperGliderMesh(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Flight::MakePaperGliderMesh());
}
BENCHMARK(BM_PaperGliderMesh)->Unit(benchmark::kMicrosecond);

void BM_PaperGrain(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Flight::PaperTextures::MakePaperGrain());
}
// The unit only sets how the time is printed, not how long the loop runs.
BENCHMARK(BM_PaperGrain)->Unit(benchmark::kMillisecond);

void BM_FoliageAtlas(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Flight::PaperTextures::MakeFoliageAtlas());
}
BENCHMARK(BM_FoliageAtlas)->Unit(benchmark::kMillisecond);

// Timed apart from the grain and the foliage atlas, so a slowdown can be pinned to one texture.
void BM_PrintAtlas(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Flight::PaperTextures::MakePrintAtlas());
}
BENCHMARK(BM_PrintAtlas)->Unit(benchmark::kMillisecond);

void BM_ShaderSet(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Flight::MakeFlightShaderSet());
}
BENCHMARK(BM_ShaderSet)->Unit(benchmark::kMicrosecond);

// Everything the flight scene makes at creation, into a fresh registry and scene each time.
void BM_MakeFlightAssets(benchmark::State& state) {
    for (auto _ : state) {
        // Both objects live inside the timed loop, so their set-up and teardown count too. The
        // scene, declared second, is destroyed first, while the registry still exists.
        Engine::Assets assets;
        Engine::Scene scene("Flight");
        benchmark::DoNotOptimize(Flight::MakeFlightAssets(scene, assets));
    }
}
BENCHMARK(BM_MakeFlightAssets)->Unit(benchmark::kMillisecond);

} // namespace

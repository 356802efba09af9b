// The flight model's share of a game step (one FlightRun::Move, which asks the terrain twice) and
// the terrain query itself, over the open valley and over the summit pads of the pit ports.

#include <array>
#include <cmath>

#include <benchmark/benchmark.h>

#include <glm/vec3.hpp>

#include "sim/FlightDodge.h"
#include "sim/FlightRun.h"
#include "sim/Random.h"
#include "sim/Valley.h"

namespace {

using namespace Mavowing::Flight;
constexpr float Step = 1.0f / 30.0f;

// One glider weaving across the valley: the turn and climb change every step, and every few
// seconds it boosts. Its pose stays realistic, so the terrain queries hit every kind of ground.
void BM_FlightRunMove(benchmark::State& state) {
    FlightRun run;
    run.Reset(true);
    run.SetPosition({-120.0f, 160.0f, -200.0f});
    float now = 0.0f;
    int step = 0;
    for (auto _ : state) {
        const float phase = static_cast<float>(step % 360) * (6.2831853f / 360.0f);
        run.Move(Step, 0.8f * std::sin(phase * 3.0f), 0.6f * std::cos(phase * 2.0f), step % 240 < 60, 0.95f,
                 nullptr, now, true);
        now += Step;
        ++step;
        benchmark::DoNotOptimize(run);
    }
}
BENCHMARK(BM_FlightRunMove);

// The same with a trick running on every step (a roll, which also drifts the glider sideways).
void BM_FlightRunMoveRolling(benchmark::State& state) {
    FlightRun run;
    run.Reset(true);
    run.SetPosition({200.0f, 180.0f, 300.0f});
    FlightDodge dodge;
    float now = 0.0f;
    for (auto _ : state) {
        if (dodge.Active == Trick::None || dodge.Phase(now) >= 1.0f) {
            dodge.Reset(true);
            dodge.Begin(Trick::Roll, now, run.Yaw(), 1);
        }
        run.Move(Step, 0.3f, 0.1f, false, 1.0f, &dodge, now, true);
        now += Step;
        benchmark::DoNotOptimize(run);
    }
}
BENCHMARK(BM_FlightRunMoveRolling);

// Points drawn once, spread over the given square.
std::array<glm::vec3, 4096> Points(float halfSize, uint64_t seed) {
    SeededRandom random(seed);
    std::array<glm::vec3, 4096> points{};
    for (glm::vec3& p : points) p = {random.Range(-halfSize, halfSize), 0.0f, random.Range(-halfSize, halfSize)};
    return points;
}

void HeightOver(benchmark::State& state, const std::array<glm::vec3, 4096>& points) {
    size_t i = 0;
    for (auto _ : state) {
        const glm::vec3& p = points[i++ & (points.size() - 1)];
        benchmark::DoNotOptimize(Valley::Height(p.x, p.z));
    }
}

// The whole valley: most points lie beyond the summits' reach.
void BM_ValleyHeight(benchmark::State& state) { HeightOver(state, Points(2500.0f, 11)); }
BENCHMARK(BM_ValleyHeight);

// The square of the summits around the pit ports: every point checks all eight ports.
void BM_ValleyHeightSummits(benchmark::State& state) { HeightOver(state, Points(490.0f, 12)); }
BENCHMARK(BM_ValleyHeightSummits);

} // namespace

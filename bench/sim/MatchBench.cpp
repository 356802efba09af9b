// The match's share of an arena step: one PitMatch::Tick with eight pilots, and the 28 glider
// pairs tested for collisions.

#include <benchmark/benchmark.h>

#include <glm/vec3.hpp>

#include "sim/PitMatch.h"

namespace {

using Mavowing::Flight::PitMatch;
constexpr float Step = 1.0f / 30.0f;

// An ordinary match a few seconds in with every kind of pilot state: four on a landing approach
// (each asks the terrain), two parked and refilling, one shot down, one in the air.
PitMatch MixedMatch() {
    PitMatch m;
    m.Reset(false, PitMatch::Seats);
    m.Tick(3.0f);
    for (int i = 0; i < 6; ++i) {
        PitMatch::Pilot& p = m.pilots[i];
        p.ammo = 40 + 20 * i;
        p.flight.SetPosition(m.ports[i] + glm::vec3(30.0f, 25.0f, -20.0f));
        m.Land(p, i);
    }
    m.Tick(2.5f); // pilots 0..5 parked
    m.Launch(m.pilots[0]);
    m.Launch(m.pilots[1]);
    m.Launch(m.pilots[2]);
    m.Launch(m.pilots[3]);
    for (int i = 0; i < 4; ++i) {
        PitMatch::Pilot& p = m.pilots[i];
        p.damage = 10.0f;
        p.flight.SetPosition(m.ports[i] + glm::vec3(-40.0f, 30.0f, 25.0f));
        m.Land(p, i);
    }
    m.Hit(m.pilots[6], &m.pilots[7], 60.0f);
    return m;
}

void BM_MatchTick(benchmark::State& state) {
    const PitMatch start = MixedMatch();
    PitMatch m = start;
    int ticks = 0;
    for (auto _ : state) {
        m.Tick(Step);
        benchmark::DoNotOptimize(m.pilots[0].Pos());
        // Start over before the approaches end so every tick sees the same mix of states.
        if (++ticks == 60) {
            state.PauseTiming();
            m = start;
            ticks = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_MatchTick);

// Eight gliders in a loose knot 7 units apart: every pair is measured, none touch.
void BM_Contact28Apart(benchmark::State& state) {
    PitMatch m;
    m.Reset(false, PitMatch::Seats);
    m.Tick(3.0f);
    for (int i = 0; i < PitMatch::Seats; ++i)
        m.pilots[i].flight.SetPosition({7.0f * static_cast<float>(i), 200.0f, 0.0f});
    for (auto _ : state) {
        for (int a = 0; a < PitMatch::Seats; ++a)
            for (int b = a + 1; b < PitMatch::Seats; ++b) m.Contact(m.pilots[a], m.pilots[b]);
        benchmark::DoNotOptimize(m.pilots[0].damage);
    }
}
BENCHMARK(BM_Contact28Apart);

// All eight gliders in one spot: the first pairs collide and deal damage, the rest are held off
// by the bump guard. The damage is cleared each round so nobody is shot down.
void BM_Contact28Crowded(benchmark::State& state) {
    PitMatch m;
    m.Reset(false, PitMatch::Seats);
    m.Tick(3.0f);
    for (int i = 0; i < PitMatch::Seats; ++i)
        m.pilots[i].flight.SetPosition({0.5f * static_cast<float>(i), 200.0f, 0.0f});
    for (auto _ : state) {
        for (PitMatch::Pilot& p : m.pilots) {
            p.bump = 0.0f;
            p.damage = 0.0f;
        }
        for (int a = 0; a < PitMatch::Seats; ++a)
            for (int b = a + 1; b < PitMatch::Seats; ++b) m.Contact(m.pilots[a], m.pilots[b]);
        benchmark::DoNotOptimize(m.pilots[7].damage);
    }
}
BENCHMARK(BM_Contact28Crowded);

} // namespace

// What composing the game's sound costs at start-up: each track (itself shared out over four
// threads), the effects, everything made in one call, and the registration's wall time until every
// clip is ready on the worker threads (what the loading screen waits for before it makes the
// controller), with the main thread's share of it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "art/FlightSounds.h"
#include "engine/assets/Assets.h"
#include "engine/audio/synth/SoundBuffer.h"

using namespace Mavowing;

static void BM_HangarTrack(benchmark::State& state) {
    for (auto _ : state) {
        auto music = Flight::FlightSounds::RenderMusic(Flight::FlightSounds::HangarScore(), false);
        benchmark::DoNotOptimize(music.samples.data());
    }
}
BENCHMARK(BM_HangarTrack)->Unit(benchmark::kMillisecond);

static void BM_FlightTrack(benchmark::State& state) {
    for (auto _ : state) {
        auto music = Flight::FlightSounds::RenderMusic(Flight::FlightSounds::FlightScore(), true);
        benchmark::DoNotOptimize(music.samples.data());
    }
}
BENCHMARK(BM_FlightTrack)->Unit(benchmark::kMillisecond);

static void BM_AllEffects(benchmark::State& state) {
    for (auto _ : state)
        for (std::string_view name : Flight::FlightSounds::Effects) {
            auto effect = Flight::FlightSounds::MakeEffect(name);
            benchmark::DoNotOptimize(effect.samples.data());
        }
}
BENCHMARK(BM_AllEffects)->Unit(benchmark::kMillisecond);

static void BM_EverythingInOneCall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Flight::MakeFlightSounds());
}
BENCHMARK(BM_EverythingInOneCall)->Unit(benchmark::kMillisecond);

// The start as the game does it: registration returns at once (the cost to the main thread), and
// the loading screen polls once a frame until the workers are done (the wall time to ready).
static void BM_RegisterUntilReady(benchmark::State& state) {
    double registerMs = 0;
    for (auto _ : state) {
        Engine::Assets assets;
        const auto start = std::chrono::steady_clock::now();
        Flight::RegisterFlightSounds(assets);
        registerMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        while (!Flight::FlightSoundsReady()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        benchmark::DoNotOptimize(assets.GetClip("MavoFlight").get());
    }
    state.counters["main_thread_ms"] = benchmark::Counter(registerMs / double(state.iterations()));
}
BENCHMARK(BM_RegisterUntilReady)->Unit(benchmark::kMillisecond)->UseRealTime();

// One whole frame of the flight scene in flight, rendered on software GL at 1280x720: the game
// step, the river mirror, the sun's shadow map, the scene and the GUI. Counters give the frame's
// draw calls and triangles, the time from start to the hangar, and the resident memory in flight.
// Arguments: the screen's multisampling (4 as the desktop game asks, 1 to show its share) and the
// depth z along the valley and the offset x across it where the glider cruises up it, low.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "sim/Valley.h"
#include "startup/FlightScene.h"

using namespace Mavowing;

namespace {
// Resident set size of this process in MiB, from /proc.
double ResidentMiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atof(line + 6);
    std::fclose(f);
    return kib / 1024.0;
}
} // namespace

static void BM_FlightFrameGl(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char home[] = "/tmp/mavowing-bench-XXXXXX";
    if (!mkdtemp(home)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("MAVOWING_HOME", home, 1);
    const auto started = std::chrono::steady_clock::now();
    Engine::CommandLine options =
        Engine::CommandLine::Parse(std::vector<std::string>{"--size", "1280x720", "--fixed-step", "60"});
    Engine::AppConfig config;
    config.makeRenderer = [] { return std::make_unique<Engine::GlRenderBackend>(); };
    Engine::Application app(options, config);
    app.Quality().targetFrameRate = 0; // as fast as the rasteriser goes
    app.Quality().msaaSamples = static_cast<int>(state.range(0)); // the window is made with it
    if (!app.Init() || std::string(app.Renderer().Name()) != "gl") {
        state.SkipWithError("no GL renderer");
        return;
    }
    Engine::BuiltinShaders::Register(Engine::Assets::Global());
    Flight::PracticeFlight* flight = Flight::BuildFlightScene(app.CurrentScene(), Engine::Assets::Global());
    app.Frame(); // Start: the hangar is ready
    const double menuReadyMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    // Launch, wait out the countdown and cruise low along the river.
    app.GetInput().InjectKey(Engine::Key::Return, true);
    app.Frame();
    app.GetInput().InjectKey(Engine::Key::Return, false);
    for (int i = 0; i < 190; ++i) app.Frame();
    const auto z = static_cast<float>(state.range(1));
    const float x = Flight::Valley::River(z) + static_cast<float>(state.range(2));
    flight->Run().SetPosition({x, std::max(Flight::Valley::Height(x, z), Flight::Valley::WaterLevel) + 18, z});
    flight->Run().SetYaw(0);
    flight->Pose(0, true);
    for (int i = 0; i < 10; ++i) app.Frame();
    // The game paces itself to 60 frames a second once it starts; the benchmark times the frame.
    app.Quality().targetFrameRate = 0;
    app.Frame();

    for (auto _ : state) app.Frame();

    const Engine::FrameStats& stats = app.LastFrameStats();
    state.counters["drawCalls"] = stats.drawCalls;
    state.counters["mainDrawCalls"] = stats.drawCalls - stats.shadowDrawCalls - stats.targetDrawCalls - stats.guiDrawCalls;
    state.counters["shadowDrawCalls"] = stats.shadowDrawCalls;
    state.counters["mirrorDrawCalls"] = stats.targetDrawCalls;
    state.counters["guiDrawCalls"] = stats.guiDrawCalls;
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["cameras"] = stats.camerasRendered;
    state.counters["screenSamples"] = app.GetWindow().MsaaSamples();
    state.counters["menuReadyMs"] = menuReadyMs;
    state.counters["residentMiB"] = ResidentMiB();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlightFrameGl)
    ->ArgNames({"samples", "z", "x"}) // x: across from the river's centre line
    ->Args({4, -200, 0})
    ->Args({1, -200, 0})
    ->Args({4, -900, 0}) // looking up over the rugged middle of the valley
    ->Args({4, 600, 0})
    ->Args({4, -2000, 0}) // at the lower end
    ->Args({4, -420, 70}) // low over the woods on the right bank, toward the village at -338
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->UseRealTime();

// One whole frame of the flight scene in flight, rendered on software GL at 1280x720 (or 2340x1080): the game
// step, the river mirror, the sun's shadow map, the scene and the GUI. Counters give the frame's
// draw calls and triangles, the time from start to the hangar, and the resident memory in flight.
// Arguments: the screen's multisampling (4 as the desktop game asks, 1 to show its share), the
// depth z along the valley and the offset x across it where the glider cruises up it, low, and
// whether to fly at the high quality (the screen's multisampling) instead of the default (auto:
// edges smoothed after drawing on a software renderer).
// After the timed frames, further frames are timed pass by pass (ms* counters: the game's step,
// shadow, mirror, opaque, sky, transparent, GUI, the renderer's own work, and the swap with its
// multisample resolve).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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
        Engine::CommandLine::Parse(std::vector<std::string>{"--size", state.range(4) == 2340 ? "2340x1080" : "1280x720", "--fixed-step", "60"});
    Engine::AppConfig config;
    config.makeRenderer = [] { return std::make_unique<Engine::GlRenderBackend>(); };
    Engine::Application app(options, config);
    app.Quality().targetFrameRate = 0; // as fast as the rasteriser goes
    app.Quality().msaaSamples = static_cast<int>(state.range(0)); // the window is made with it
    app.Quality().level = Engine::QualityLevel::Auto;              // as the game opens it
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
    if (state.range(3) > 0) app.Quality().level = Engine::QualityLevel::High; // the full-cost frame beside the default
    for (int i = 0; i < 10; ++i) app.Frame();
    // The game paces itself to 60 frames a second once it starts; the benchmark times the frame.
    app.Quality().targetFrameRate = 0;
    app.Frame();

    for (auto _ : state) app.Frame();
    const Engine::FrameStats stats = app.LastFrameStats();

    // Each pass's share, from further frames timed pass by pass (GL waited for at each boundary):
    // the game's step before rendering, then the renderer's passes, then the swap with the
    // screen's multisample resolve.
    auto& gl = static_cast<Engine::GlRenderBackend&>(app.Renderer());
    using Pass = Engine::GlRenderBackend::Pass;
    constexpr int TimedFrames = 20;
    double step = 0, resolve = 0;
    std::array<double, static_cast<size_t>(Pass::Count)> passes{};
    gl.SetPassTiming(true);
    for (int i = 0; i < TimedFrames; ++i) {
        gl.Finish();
        const double t0 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        app.Frame();
        gl.Finish();
        const double t1 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const auto& times = gl.LastPassTimes();
        step += (times.renderStart - t0) * 1000.0;
        resolve += (t1 - times.renderEnd) * 1000.0;
        for (size_t p = 0; p < passes.size(); ++p) passes[p] += times.ms[p];
    }
    gl.SetPassTiming(false);
    state.counters["msStep"] = step / TimedFrames;
    state.counters["msShadow"] = passes[static_cast<size_t>(Pass::Shadow)] / TimedFrames;
    state.counters["msMirror"] = passes[static_cast<size_t>(Pass::Mirror)] / TimedFrames;
    state.counters["msOpaque"] = passes[static_cast<size_t>(Pass::Opaque)] / TimedFrames;
    state.counters["msSky"] = passes[static_cast<size_t>(Pass::Sky)] / TimedFrames;
    state.counters["msTransparent"] = passes[static_cast<size_t>(Pass::Transparent)] / TimedFrames;
    state.counters["msGui"] = passes[static_cast<size_t>(Pass::Gui)] / TimedFrames;
    state.counters["msRenderOther"] = passes[static_cast<size_t>(Pass::Other)] / TimedFrames;
    state.counters["msResolve"] = (passes[static_cast<size_t>(Pass::Resolve)] + resolve) / TimedFrames;
    state.counters["edgeSmoothing"] = gl.SmoothsEdges() ? 1 : 0;
    state.counters["offscreenSamples"] = gl.OffscreenSamples();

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
    // x: across from the river's centre line; high 1: that quality; width 2340: a 2340x1080 phone-
    // shaped screen instead of 1280x720
    ->ArgNames({"samples", "z", "x", "high", "width"})
    ->Args({4, -200, 0, 0, 1280})
    ->Args({4, -200, 0, 1, 1280})
    ->Args({1, -200, 0, 1, 1280})
    ->Args({4, -900, 0, 0, 1280}) // looking up over the rugged middle of the valley
    ->Args({4, 600, 0, 0, 1280})
    ->Args({4, -2000, 0, 0, 1280}) // at the lower end
    ->Args({4, -420, 70, 0, 1280}) // low over the woods on the right bank, toward the village at -338
    ->Args({4, -200, 0, 0, 2340})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->UseRealTime();

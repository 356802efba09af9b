// One whole frame of the flight scene in flight, rendered on software GL at 1280x720 (or 2340x1080): the game
// step, the river mirror, the sun's shadow map, the scene and the GUI. Counters give the frame's
// draw calls and triangles (over all passes, and the mirror's and the shadow's), the time from
// start to the hangar, the resident memory in flight beside the renderer's own count of its GL
// storage (glMiB: textures, meshes, targets, shadows, buffers), and renderScale: where Auto's
// render scale settled in this view, holding 60 frames a second (the frames are timed there), and
// detail: the level of reduced detail it took below its lowest scale (0 full).
// Arguments: the screen's multisampling (4 as the desktop game asks, 1 to show its share), the
// depth z along the valley and the offset x across it where the glider cruises up it, low, and
// whether to fly at the high quality (the screen's multisampling) instead of the default (auto:
// edges smoothed after drawing on a software renderer).
// After the timed frames, further frames are timed pass by pass (ms* counters: the game's step,
// shadow, mirror, opaque, sky, transparent, GUI, the renderer's own work, the scale-up / smoothing
// pass with the swap, and the whole timed frame) at the settled scale, and the same again at
// scale 1 (ms*Full), in the same run. flushTriangles and flushPasses give how the frame was handed
// to GL in flushed scenes (GlRenderBackend::SetFlushing); MAVOWING_BENCH_FLUSH=<triangles>,<0|1>
// replaces the renderer's choice, to compare.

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

using Pass = Engine::GlRenderBackend::Pass;
constexpr size_t PassCount = static_cast<size_t>(Pass::Count) + 3; // and the step, the swap, the whole frame
constexpr size_t StepSlot = PassCount - 3, SwapSlot = PassCount - 2, FrameSlot = PassCount - 1;
constexpr int SettleFrames = 240; // the auto scale's lowering takes a second, each raise a few
constexpr int TimedFrames = 20;

// Mean milliseconds of each pass over frames timed pass by pass at the render scale `scale` (0:
// where Auto settled, with its level of detail; such frames do not steer it).
std::array<double, PassCount> TimePasses(Engine::Application& app, Engine::GlRenderBackend& gl, float scale) {
    app.Quality().renderScale = scale;
    for (int i = 0; i < 3; ++i) app.Frame(); // the targets take the scale's size
    std::array<double, PassCount> ms{};
    gl.SetPassTiming(true);
    auto seconds = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    for (int i = 0; i < TimedFrames; ++i) {
        gl.Finish();
        const double t0 = seconds();
        app.Frame();
        gl.Finish();
        const double t1 = seconds();
        const auto& times = gl.LastPassTimes();
        ms[StepSlot] += (times.renderStart - t0) * 1000.0;
        ms[SwapSlot] += (t1 - times.renderEnd) * 1000.0;
        ms[FrameSlot] += (t1 - t0) * 1000.0;
        for (size_t p = 0; p < static_cast<size_t>(Pass::Count); ++p) ms[p] += times.ms[p];
    }
    gl.SetPassTiming(false);
    for (double& m : ms) m /= TimedFrames;
    return ms;
}

void Report(benchmark::State& state, const std::string& suffix, const std::array<double, PassCount>& ms) {
    auto put = [&](const char* name, double value) { state.counters[std::string(name) + suffix] = value; };
    put("msStep", ms[StepSlot]);
    put("msShadow", ms[static_cast<size_t>(Pass::Shadow)]);
    put("msMirror", ms[static_cast<size_t>(Pass::Mirror)]);
    put("msOpaque", ms[static_cast<size_t>(Pass::Opaque)]);
    put("msSky", ms[static_cast<size_t>(Pass::Sky)]);
    put("msTransparent", ms[static_cast<size_t>(Pass::Transparent)]);
    put("msGui", ms[static_cast<size_t>(Pass::Gui)]);
    put("msRenderOther", ms[static_cast<size_t>(Pass::Other)]);
    put("msResolve", ms[static_cast<size_t>(Pass::Resolve)] + ms[SwapSlot]);
    put("msTimedFrame", ms[FrameSlot]);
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
    config.measureFramesOnFixedStep = true;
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
    // Back to the view's place before each part of the run: the glider flies on meanwhile.
    auto place = [&] {
        flight->Run().SetPosition({x, std::max(Flight::Valley::Height(x, z), Flight::Valley::WaterLevel) + 18, z});
        flight->Run().SetYaw(0);
        flight->Pose(0, true);
    };
    place();
    if (state.range(3) > 0) app.Quality().level = Engine::QualityLevel::High; // the full-cost frame beside the default
    for (int i = 0; i < 10; ++i) app.Frame();
    // The game paces itself to 60 frames a second once it starts; the benchmark times the frame.
    app.Quality().targetFrameRate = 0;
    app.Frame();

    // Auto settles its render scale on the wall clock (the app tells the renderer each frame's
    // work time even under the fixed step, as asked in the config above).
    auto& gl = static_cast<Engine::GlRenderBackend&>(app.Renderer());
    // MAVOWING_BENCH_FLUSH=<triangles>,<passes 0|1> replaces the renderer's own flushing (to compare).
    if (const char* flush = std::getenv("MAVOWING_BENCH_FLUSH")) {
        int triangles = 0, passes = 0;
        if (std::sscanf(flush, "%d,%d", &triangles, &passes) >= 1) gl.SetFlushing(triangles, passes != 0);
    }
    for (int i = 0; i < SettleFrames; ++i) {
        if (i % 60 == 0) place();
        app.Frame();
    }

    place();
    // The counts are the heaviest timed frame's: with detail given up the mirror is drawn only
    // every other or third frame, and the budget holds for the frames that draw it.
    Engine::FrameStats stats;
    for (auto _ : state) {
        app.Frame();
        if (app.LastFrameStats().triangles >= stats.triangles) stats = app.LastFrameStats();
    }
    const float settled = gl.RenderScale();
    // Memory where Auto settled, before the frames at scale 1 make the screen's targets full size.
    const double resident = ResidentMiB();
    const Engine::GlRenderBackend::GlBytes bytes = gl.GlMemory();

    // Each pass's share, from further frames timed pass by pass (GL waited for at each boundary):
    // the game's step before rendering, then the renderer's passes, then the swap with the
    // screen's multisample resolve. The scale is held while they run (the waits slow the frame),
    // first where Auto settled, then at every pixel.
    place();
    const int detail = gl.AutoScale().Detail();
    const std::array<double, PassCount> atSettled = TimePasses(app, gl, 0.0f);
    const Engine::FrameStats settledStats = app.LastFrameStats();
    place();
    const std::array<double, PassCount> atFull = TimePasses(app, gl, 1.0f);
    const Engine::FrameStats fullStats = app.LastFrameStats();
    app.Quality().renderScale = 0.0f;
    Report(state, "", atSettled);
    Report(state, "Full", atFull);
    state.counters["renderScale"] = settled;
    state.counters["scaleChanges"] = gl.AutoScale().Changes();
    state.counters["detail"] = detail; // the level of reduced detail Auto settled on (0 full)
    state.counters["edgeSmoothing"] = gl.SmoothsEdges() ? 1 : 0;
    state.counters["offscreenSamples"] = gl.OffscreenSamples();
    state.counters["flushTriangles"] = gl.FlushTriangles();
    state.counters["flushPasses"] = gl.FlushesPasses() ? 1 : 0;

    state.counters["drawCalls"] = stats.drawCalls;
    state.counters["mainDrawCalls"] = stats.drawCalls - stats.shadowDrawCalls - stats.targetDrawCalls - stats.guiDrawCalls;
    state.counters["shadowDrawCalls"] = stats.shadowDrawCalls;
    state.counters["mirrorDrawCalls"] = stats.targetDrawCalls;
    state.counters["guiDrawCalls"] = stats.guiDrawCalls;
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["mirrorTriangles"] = static_cast<double>(stats.targetTriangles);
    state.counters["shadowTriangles"] = static_cast<double>(stats.shadowTriangles);
    state.counters["trianglesFull"] = static_cast<double>(fullStats.triangles);
    state.counters["drawCallsFull"] = fullStats.drawCalls;
    (void)settledStats;
    state.counters["cameras"] = stats.camerasRendered;
    state.counters["screenSamples"] = app.GetWindow().MsaaSamples();
    state.counters["menuReadyMs"] = menuReadyMs;
    state.counters["residentMiB"] = resident;
    constexpr double MiB = 1024.0 * 1024.0;
    state.counters["glMiB"] = static_cast<double>(bytes.Total()) / MiB;
    state.counters["glTexturesMiB"] = static_cast<double>(bytes.textures) / MiB;
    state.counters["glMeshesMiB"] = static_cast<double>(bytes.meshes) / MiB;
    state.counters["glTargetsMiB"] = static_cast<double>(bytes.targets) / MiB;
    state.counters["glShadowsMiB"] = static_cast<double>(bytes.shadows) / MiB;
    state.counters["glBuffersMiB"] = static_cast<double>(bytes.buffers) / MiB;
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

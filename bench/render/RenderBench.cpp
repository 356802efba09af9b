// Frame time of the engine demo scaled up: the demo's scene (sun shadow, sky, mirror camera, trail)
// with 25 detailed spheres among its boxes, plus the GUI plate and label, at 1280x720 on whatever
// GL the offscreen driver gives (Mesa's software rasteriser in CI). Each iteration renders one
// frame and waits for GL to finish it. Counters: draw calls, triangles, shadow draws, cameras.
// The argument is the shadow map's size (the quality setting's High and Medium), 0 without one.
//
//   SDL_VIDEODRIVER=offscreen build/<dir>/bench/render/bench_render

#include <cstdlib>
#include <memory>
#include <string>

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "engine/app/Time.h"
#include "engine/assets/AssetDirectory.h"
#include "engine/assets/Assets.h"
#include "engine/demo/EngineDemo.h"
#include "engine/gui/Context.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/text/Font.h"

namespace Mavowing::Engine {
namespace {

constexpr int Width = 1280;
constexpr int Height = 720;

// One offscreen GL ES 3.0 window for the whole program.
struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool Open() {
        if (window != nullptr) return context != nullptr;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
        window = SDL_CreateWindow("bench", 0, 0, Width, Height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return false;
        context = SDL_GL_CreateContext(window);
        return context != nullptr;
    }
};

GlWindow& Window() {
    static GlWindow w;
    return w;
}

// Vertex colours from a soft vertical ramp, so the lit shader has something to multiply.
std::shared_ptr<Mesh> ColouredSphere(const Color& base) {
    std::shared_ptr<Mesh> mesh = BuiltinMesh::Sphere(0.55f, 64, 32);
    mesh->colors.resize(mesh->positions.size());
    for (size_t i = 0; i < mesh->positions.size(); ++i) {
        const float shade = 0.75f + 0.25f * (mesh->positions[i].y / 0.55f * 0.5f + 0.5f);
        mesh->colors[i] = ToColor32(Color(base.r * shade, base.g * shade, base.b * shade, 1.0f));
    }
    mesh->MarkChanged();
    return mesh;
}

void BM_DemoSceneFrame(benchmark::State& state) {
    const int shadowTexels = static_cast<int>(state.range(0)); // 0 = no shadow map
    if (!Window().Open()) {
        state.SkipWithError("no offscreen GL ES 3.0 context");
        return;
    }
    GlRenderBackend renderer;
    RenderInit init;
    init.width = Width;
    init.height = Height;
    init.msaaSamples = 4;
    init.getProcAddress = SDL_GL_GetProcAddress;
    init.quality.shadows = shadowTexels > 0;
    init.quality.shadowResolution = shadowTexels >= 4096 ? ShadowResolution::High
                                    : shadowTexels >= 2048 ? ShadowResolution::Medium
                                                           : ShadowResolution::Low;
    if (!renderer.Init(init)) {
        state.SkipWithError("the renderer did not start");
        return;
    }

    // The fonts folder, as the app finds it.
    std::string assets = AssetDirectory::Find();
    Assets::Global().SetDirectory(assets.empty() ? std::string(MAVOWING_ASSET_DIR) : assets);

    // The demo's scene, then the spheres that scale it up.
    Scene scene("Render benchmark");
    scene.backend = &renderer;
    scene.screenWidth = Width;
    scene.screenHeight = Height;
    scene.AddBehaviour(scene.CreateObject("Engine demo"), MakeEngineDemo());
    auto lit = Material::FromShader(BuiltinShaders::LitVertexColor);
    const Color palette[] = {{0.9f, 0.5f, 0.3f, 1}, {0.35f, 0.55f, 0.9f, 1}, {0.4f, 0.8f, 0.5f, 1},
                             {0.9f, 0.8f, 0.35f, 1}, {0.7f, 0.45f, 0.85f, 1}};
    for (int i = 0; i < 25; ++i) {
        SceneObject* o = scene.CreateObject("Sphere");
        o->SetPosition({-4.0f + 2.0f * static_cast<float>(i % 5), 0.6f, -1.0f + 1.7f * static_cast<float>(i / 5)});
        MeshRenderer* r = scene.AddMeshRenderer(o);
        r->mesh = ColouredSphere(palette[i % 5]);
        r->SetMaterial(lit);
    }

    // The GUI plate and label, drawn once into a draw list the renderer draws every frame.
    Gui::Context gui;
    gui.GetScreen().SetSize(Width, Height);
    Text::Font font;
    font.Load(Assets::Global().BuiltinFont());
    gui.BeginPass(Gui::Event::Repaint({0.0f, 0.0f}));
    Gui::Rect plate, label;
    EngineDemoPlate(Width, Height, plate, label);
    gui.DrawTexture(plate, nullptr, Gui::ScaleMode::StretchToFill, EngineDemoLayout::PlateColor, 26.0f);
    Gui::Style style;
    style.font = font.Loaded() ? &font : nullptr;
    style.size = 36;
    style.alignment = Gui::Anchor::MiddleCenter;
    style.textColor = EngineDemoLayout::LabelColor;
    gui.Label(plate, "비행 준비 중", style);
    gui.EndPass();

    Time& clock = Time::Main();
    clock.Reset(60.0);
    FrameStats stats;
    auto frame = [&] {
        clock.BeginFrame();
        scene.Update();
        scene.LateUpdate();
        scene.RecordTrails(static_cast<float>(clock.time));
        renderer.RenderFrame(scene, &gui.Draws(), stats);
        renderer.Finish();
    };
    for (int i = 0; i < 30; ++i) frame(); // uploads, shader builds, the trail filling in

    for (auto _ : state) frame();

    state.counters["draw_calls"] = stats.drawCalls;
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["shadow_draws"] = stats.shadowDrawCalls;
    state.counters["cameras"] = stats.camerasRendered;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    renderer.Shutdown();
}
BENCHMARK(BM_DemoSceneFrame)
    ->ArgName("shadow_texels")
    ->Arg(4096)
    ->Arg(2048)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace Mavowing::Engine

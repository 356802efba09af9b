// The engine demo rendered on real GL under SDL's offscreen driver (Mesa, no display), screenshotted
// and checked for what a person looks at. The PNGs stay in the build folder for a person to open:
// tests/visual/engine-demo*.png.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/demo/EngineDemo.h"
#include "engine/log/Log.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Scene.h"
#include "visual/DemoPicture.h"

#include <stb_image_write.h>

namespace Mavowing::Engine {
namespace {

const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/tests/visual";
constexpr int Width = 1280;
constexpr int Height = 720;

void UseOffscreenVideo() {
    // No display in CI: Mesa gives GL ES through EGL without X. An explicit choice wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

void ExpectDemoPicture(const std::string& path, bool gui) {
    Visual::Image image;
    ASSERT_TRUE(image.Load(path)) << "no screenshot at " << path;
    ASSERT_EQ(image.width, Width);
    ASSERT_EQ(image.height, Height);
    for (const std::string& fault : Visual::CheckDemoPicture(image, EngineDemoProbesFor(Width, Height), gui))
        ADD_FAILURE() << path << ": " << fault;
}

// The demo inside the app's own frame loop, in this process: window, GL ES renderer, GUI passes,
// trails and the screenshot all run as in the game.
TEST(EngineDemoPicture, AppLoopShowsPlateLabelShadowTrailAndMirror) {
    UseOffscreenVideo();
    const std::string path = OutputDir + "/engine-demo.png";
    std::remove(path.c_str());

    CommandLine options = CommandLine::Parse(std::vector<std::string>{
        "--size", "1280x720", "--fixed-step", "60", "--screenshot", path + "@1.5", "--quit-after", "1.5"});
    ASSERT_TRUE(options.ok) << options.error;
    AppConfig config;
    config.makeRenderer = [] { return std::make_unique<GlRenderBackend>(); };
    Log::Capture log;
    Application app(options, config);
    app.Quality().targetFrameRate = 0; // as fast as the software rasteriser goes
    ASSERT_TRUE(app.Init());
    ASSERT_STREQ(app.Renderer().Name(), "gl") << "the GL renderer did not start";
    Scene& scene = app.CurrentScene();
    scene.AddBehaviour(scene.CreateObject("Engine demo"), MakeEngineDemo());
    EXPECT_EQ(app.Run(), 0);

    EXPECT_FALSE(log.Contains("Renderer: GL error")) << "the renderer reported GL errors";
    EXPECT_FALSE(log.Contains("failed:")) << "a shader failed to build";
    const FrameStats& stats = app.LastFrameStats();
    EXPECT_GE(stats.camerasRendered, 2) << "the mirror camera did not render on request";
    // Still casters' shadows are cached, so a late frame draws only the moving ones: ask whether
    // the shadow was rendered at all.
    EXPECT_GT(static_cast<GlRenderBackend&>(app.Renderer()).ShadowCacheRenders(), 0u);
    EXPECT_GT(stats.guiDrawCalls, 0);
    ExpectDemoPicture(path, true);
}

#ifdef MAVOWING_GAME_EXECUTABLE
// The real program with its switch, as a player would start it.
TEST(EngineDemoPicture, GameExecutableWithEngineDemoSwitch) {
    const std::string path = OutputDir + "/engine-demo-program.png";
    std::remove(path.c_str());
    const std::string command = std::string("SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} '") + MAVOWING_GAME_EXECUTABLE +
                                "' --engine-demo --size 1280x720 --fixed-step 60 --screenshot '" + path +
                                "@1.5' --quit-after 1.5 > '" + OutputDir + "/engine-demo-program.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "see " << OutputDir << "/engine-demo-program.log";
    ExpectDemoPicture(path, true);
}
#endif

// The desktop fallback: a GL 3.3 core context runs the same shaders (version line swapped,
// precision dropped) and draws the same scene.
TEST(EngineDemoPicture, DesktopCoreContextDrawsTheSameScene) {
    UseOffscreenVideo();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_Window* window = SDL_CreateWindow("core", 0, 0, Width, Height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        SDL_DestroyWindow(window);
        SDL_Quit();
        GTEST_SKIP() << "no desktop GL 3.3 core context on this machine: " << SDL_GetError();
    }

    const std::string path = OutputDir + "/engine-demo-core.png";
    {
        Log::Capture log;
        GlRenderBackend renderer;
        RenderInit init;
        init.width = Width;
        init.height = Height;
        init.gles = false;
        init.getProcAddress = SDL_GL_GetProcAddress;
        ASSERT_TRUE(renderer.Init(init));
        Scene scene("Core demo");
        scene.backend = &renderer;
        scene.screenWidth = Width;
        scene.screenHeight = Height;
        scene.AddBehaviour(scene.CreateObject("Engine demo"), MakeEngineDemo());
        Time::Main().Reset(60.0);
        FrameStats stats;
        for (int frame = 0; frame < 90; ++frame) {
            Time::Main().BeginFrame();
            scene.Update();
            scene.LateUpdate();
            scene.RecordTrails(static_cast<float>(Time::Main().time));
            renderer.RenderFrame(scene, nullptr, stats);
        }
        std::vector<std::uint8_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(renderer.ReadPixels(pixels, w, h));
        ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4));
        EXPECT_FALSE(log.Contains("failed:")) << "a shader failed to build on the core profile";
        EXPECT_FALSE(log.Contains("Renderer: GL error"));
        EXPECT_GE(stats.camerasRendered, 2);
        renderer.Shutdown();
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    ExpectDemoPicture(path, false);
}

} // namespace
} // namespace Mavowing::Engine

// A warm frame of the engine demo on real GL allocates nothing on the heap: the renderer reuses its
// draw lists, trail and GUI buffers and uploads each mesh and texture once per version.

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/demo/EngineDemo.h"
#include "engine/render/GlRenderBackend.h"
#include "support/HeapCounter.h"

namespace Mavowing::Engine {
namespace {

TEST(EngineDemoFrames, WarmGlFramesAllocateNothing) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    CommandLine options = CommandLine::Parse(std::vector<std::string>{"--size", "640x360", "--fixed-step", "60"});
    AppConfig config;
    config.makeRenderer = [] { return std::make_unique<GlRenderBackend>(); };
    Application app(options, config);
    app.Quality().targetFrameRate = 0;
    ASSERT_TRUE(app.Init());
    ASSERT_STREQ(app.Renderer().Name(), "gl");
    Scene& scene = app.CurrentScene();
    scene.AddBehaviour(scene.CreateObject("Engine demo"), MakeEngineDemo());

    // Warm-up: first uploads, shader builds, glyphs, the trail filling its ring.
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(app.Frame());
    const long before = Mavowing::Testing::HeapAllocations();
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(app.Frame());
    EXPECT_EQ(Mavowing::Testing::HeapAllocations() - before, 0) << "heap allocations in 60 warm frames";
    EXPECT_GT(app.LastFrameStats().drawCalls, 0);
}

} // namespace
} // namespace Mavowing::Engine

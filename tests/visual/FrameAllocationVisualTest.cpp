// A warm frame of the engine demo on real GL allocates nothing on the heap: the renderer reuses its
// draw lists, trail and GUI buffers and uploads each mesh and texture once per version.

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/demo/EngineDemo.h"
#include "engine/render/GlRenderBackend.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    const long before = allocations.load();
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(app.Frame());
    EXPECT_EQ(allocations.load() - before, 0) << "heap allocations in 60 warm frames";
    EXPECT_GT(app.LastFrameStats().drawCalls, 0);
}

} // namespace
} // namespace Mavowing::Engine

// The SDL window on the offscreen video driver (Mesa gives OpenGL ES there without a display).

#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/app/Window.h"

using namespace Mavowing::Engine;

namespace {

// Opens a window through the Window interface, checks its GL context and drawable size, resizes
// it, pumps events, swaps and closes it.
TEST(WindowTest, OpensAGlContextAndFollowsSizeChanges) {
    // Has to come before the window is opened, since SDL picks its video driver when video starts.
    // The final 1 overwrites a value already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::unique_ptr<Window> window = MakeSdlWindow();
    WindowSettings settings;
    settings.width = 320;
    settings.height = 200;
    settings.msaaSamples = 4;
    ASSERT_TRUE(window->Open(settings));
    EXPECT_TRUE(window->HasGlContext());
    EXPECT_NE(nullptr, window->ProcAddressLoader());
    EXPECT_NE(nullptr, window->ProcAddressLoader()("glClear"));
    EXPECT_EQ(320, window->DrawableWidth());
    EXPECT_EQ(200, window->DrawableHeight());
    // Four samples were requested, but the test accepts fewer, down to 1.
    EXPECT_GE(window->MsaaSamples(), 1);
    EXPECT_TRUE(window->SetSize(400, 300));
    EXPECT_EQ(400, window->DrawableWidth());
    EXPECT_EQ(300, window->DrawableHeight());
    int events = 0;
    window->PumpEvents([&events](const SDL_Event&) { ++events; });
    window->Swap();
    window->Close();
    EXPECT_FALSE(window->HasGlContext());
}

} // namespace

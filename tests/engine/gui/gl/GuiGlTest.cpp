// The same GUI frame drawn by the real GL renderer (SDL's offscreen video driver, Mesa) and by the
// CPU compositor of these tests: the two pictures must agree, which pins the vertex contract
// (positions, uvs, colours, the rounded-box frame) between the GUI and the renderer's GUI shader.
// Both pictures are written to <build>/screenshots/ to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/app/Window.h"
#include "engine/gui/GuiFixture.h"
#include "engine/gui/SoftwareRaster.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Camera.h"
#include "engine/scene/FrameStats.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"


namespace Mavowing::Engine::Gui {
namespace {

TEST_F(GuiFixture, GlRendererDrawsTheDrawListAsComposited) {
    // The final 0 keeps a driver already set in the environment. This must run before the window
    // opens, because SDL chooses its video driver when video starts up.
    setenv("SDL_VIDEODRIVER", "offscreen", 0); // no display needed
    std::unique_ptr<Window> window = MakeSdlWindow();
    WindowSettings settings;
    settings.width = ScreenW;
    settings.height = ScreenH;
    // One sample per pixel here and in RenderInit, since the compositor also shades each pixel
    // once, at its centre.
    settings.msaaSamples = 1;
    settings.resizable = false;
    ASSERT_TRUE(window->Open(settings)) << "no GL context under the offscreen driver";
    // Declared after window, so an ASSERT that returns early still destroys the renderer first:
    // locals die in reverse order.
    auto owned = std::make_unique<GlRenderBackend>(); // released before the window's context goes
    GlRenderBackend& renderer = *owned;
    RenderInit init;
    init.width = window->DrawableWidth();
    init.height = window->DrawableHeight();
    init.gles = window->Gles();
    init.msaaSamples = 1;
    init.getProcAddress = window->ProcAddressLoader();
    ASSERT_TRUE(renderer.Init(init));
    // The pictures are compared pixel by pixel, so the drawable must have exactly the size the GUI
    // lays out for, with no high-DPI scaling.
    ASSERT_EQ(init.width, ScreenW);

    Texture checker(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) checker.SetPixel(x, y, (x + y) % 2 ? Color32{251, 153, 122, 255} : Color32{35, 35, 71, 255});
    checker.filter = FilterMode::Point;
    std::string name = "마보";
    const auto onGui = [&] {
        // An opaque plate over the whole screen hides whatever each renderer starts from; the
        // compositor starts from black.
        gui.DrawTexture({0, 0, ScreenW, ScreenH}, nullptr, ScaleMode::StretchToFill, {0.29f, 0.79f, 0.94f, 1.0f});
        gui.DrawTexture({100, 80, 400, 300}, nullptr, ScaleMode::StretchToFill, {1.0f, 0.99f, 0.96f, 1.0f}, 21);
        Style title;
        title.size = 28;
        title.bold = true;
        title.alignment = Anchor::UpperCenter;
        title.textColor = {0.1f, 0.24f, 0.26f, 1.0f};
        gui.Label({100, 92, 400, 40}, "비행 안내", title);
        Style field = gui.GetSkin().textField;
        field.size = 22;
        field.backgroundRadius = 12;
        gui.TextField({130, 250, 340, 40}, name, 8, field);
        gui.DrawTexture({560, 160, 200, 60}, &checker, ScaleMode::ScaleAndCrop, Color(1.0f), 16);
        gui.DrawTexture({610, 250, 100, 100}, nullptr, ScaleMode::StretchToFill, {1.0f, 0.81f, 0.22f, 0.8f}, 50);
        // The pivot (660, 450) is the plate's own centre: 560 + 200 / 2 and 425 + 50 / 2. The turn
        // affects what is drawn after it, so it comes last.
        gui.RotateAroundPivot(-12, {660, 450});
        gui.DrawTexture({560, 425, 200, 50}, nullptr, ScaleMode::StretchToFill, {0.055f, 0.16f, 0.17f, 0.85f}, 13);
    };
    // No input was injected, so this runs a single Repaint pass. Both renderers then read the same
    // list, and the scene stays empty so that only the GUI is compared.
    Frame(onGui);

    Scene scene;
    FrameStats stats;
    renderer.RenderFrame(scene, &gui.Draws(), stats);
    std::vector<std::uint8_t> gl;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.ReadPixels(gl, w, h));
    ASSERT_EQ(w, ScreenW);
    ASSERT_EQ(h, ScreenH);

    SoftwareRaster cpu(ScreenW, ScreenH, {0, 0, 0, 1});
    cpu.Draw(gui.Draws());
    const std::filesystem::path dir = std::filesystem::path(MAVOWING_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(stbi_write_png((dir / "gui_gl.png").string().c_str(), w, h, 4, gl.data(), w * 4));
    ASSERT_TRUE(cpu.WritePng((dir / "gui_cpu.png").string()));

    // Compare: nearly every pixel matches; edges (antialiasing, glyph filtering) may differ a little.
    long far = 0;
    double total = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color32 want = ToColor32(glm::vec4(glm::vec3(cpu.At(x, y)), 1.0f));
            const std::uint8_t* got = &gl[(size_t(y) * w + x) * 4];
            // The worst of the three colour channels stands for the pixel: differences of 3, 60
            // and 10 give d = 60, which also counts as far. Alpha is not compared.
            const int d = std::max({std::abs(got[0] - want.r), std::abs(got[1] - want.g), std::abs(got[2] - want.b)});
            total += d;
            far += d > 48;
        }
    }
    RecordProperty("meanDifference", std::to_string(total / (w * h)));
    RecordProperty("clearlyDifferent", std::to_string(far));
    std::printf("GL vs CPU: mean channel difference %.3f, %ld pixels clearly different\n", total / (w * h), far);
    EXPECT_LT(total / (w * h), 0.5) << "mean channel difference";
    // For scale: the card's radius of 21 leaves about 21 * 21 * (1 - pi / 4) = 95 pixels outside
    // each corner, or some 380 for all four.
    EXPECT_LT(far, 50) << "pixels that differ clearly (a square corner alone makes hundreds)";
    // The renderer has to go while its context still exists, so it is released by hand before
    // Close().
    owned.reset();
    window->Close();
}

} // namespace
} // namespace Mavowing::Engine::Gui

// The flight frame with the 3D drawn below the screen's resolution and scaled up, beside the same
// moment at every pixel, on real GL offscreen. The HUD must not change at all (it is drawn after
// the scale-up, at the window's own pixels): over a plain background the two frames are equal
// pixel for pixel. The 3D may soften, within limits set from the pictures. PNGs stay in the build
// folder: tests/visual/render/scale_*.png.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <utility>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/app/Time.h"
#include "engine/input/Input.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneObject.h"
#include "sim/Valley.h"
#include "visual/FlightOnGl.h"
#include "visual/render/PictureCompare.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

constexpr int Width = 1280, Height = 720;

class RenderScalePictures : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(PictureFolder());
        Testing::StartFlightOnGl(Width, Height, 30, home, app, flight, {}, /*worldOnly=*/false);
        if (HasFatalFailure()) return;
        gl = static_cast<Engine::GlRenderBackend*>(&app->Renderer());
        app->Frame();
        // Launch and wait out the countdown undrawn, so the flight HUD is up.
        app->GetInput().InjectKey(Engine::Key::Return, true);
        app->Frame();
        app->GetInput().InjectKey(Engine::Key::Return, false);
        Testing::FramesToPicture(*app, 150);
    }
    void TearDown() override { Testing::StopFlightOnGl(app, home); }

    // The glider low over the river at z, the chase camera behind it; then the world holds still.
    void FlyLow(float z) {
        const float x = Valley::River(z);
        flight->Run().SetPosition({x, std::max(Valley::Height(x, z), Valley::WaterLevel) + 18, z});
        flight->Run().SetYaw(0);
        flight->Pose(0, true);
        Testing::FramesToPicture(*app, 3);
        Engine::Time::Main().timeScale = 0.0f;
    }
    Picture Grab(float scale, const std::string& name) {
        app->Quality().renderScale = scale;
        for (int i = 0; i < 4; ++i) app->Frame();
        EXPECT_FLOAT_EQ(scale, gl->RenderScale());
        Picture p;
        EXPECT_TRUE(app->Renderer().ReadPixels(p.rgba, p.w, p.h));
        EXPECT_EQ(Width, p.w) << "the screen keeps its pixels";
        stbi_write_png((PictureFolder() + "/" + name + ".png").c_str(), p.w, p.h, 4, p.rgba.data(), p.w * 4);
        return p;
    }

    // As Grab, with the level of reduced detail fixed (the scale's floor is where Auto takes it).
    Picture GrabAtDetail(int level, float scale, const std::string& name) {
        gl->SetFixedDetail(level);
        Picture p = Grab(scale, name);
        EXPECT_EQ(level, gl->Detail()) << name;
        return p;
    }

    // Two frames of the HUD over a plain background (the first pixel's colour): the pixels that
    // differ from it in `full` (the HUD's), and the channels in which `other` differs from `full`.
    static std::pair<int, int> HudAndDifference(const Picture& full, const Picture& other) {
        const std::uint8_t background[3] = {full.rgba[0], full.rgba[1], full.rgba[2]};
        int hud = 0, differ = 0;
        for (size_t i = 0; i < full.rgba.size(); i += 4) {
            bool isHud = false;
            for (int c = 0; c < 3; ++c) isHud |= std::abs(full.rgba[i + c] - background[c]) > 2;
            hud += isHud;
            for (int c = 0; c < 3; ++c) differ += full.rgba[i + c] != other.rgba[i + c];
        }
        return {hud, differ};
    }

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
    Engine::GlRenderBackend* gl = nullptr;
};

// The scene's camera clears to one colour and draws nothing, so whatever else is on the screen is
// the GUI: at every scale it must be the same, pixel for pixel, and the scene target smaller.
TEST_F(RenderScalePictures, TheHudIsTheSamePixelForPixelAtEveryScale) {
    FlyLow(-200.0f);
    Engine::Camera* camera = flight->camObject->camera;
    ASSERT_NE(camera, nullptr);
    camera->cullingMask = 0;
    camera->clearFlags = Engine::ClearFlags::SolidColor;
    camera->backgroundColor = Engine::Color(0.25f, 0.5f, 0.75f, 1.0f);
    const Picture full = Grab(1.0f, "scale_hud_full");
    EXPECT_EQ(Width, gl->SceneWidth());
    for (float scale : {0.5f, 0.625f, 0.75f}) {
        const std::string name = "scale_hud_" + std::to_string(static_cast<int>(scale * 1000));
        const Picture scaled = Grab(scale, name);
        EXPECT_EQ(static_cast<int>(std::lround(Width * scale)), gl->SceneWidth());
        const auto [hud, differ] = HudAndDifference(full, scaled);
        EXPECT_GT(hud, Width * Height / 100) << "the HUD is on the screen";
        EXPECT_EQ(0, differ) << name << ": the GUI and the plain background came out the same";
        if (differ != 0) Compare(full, scaled, name + "_difference");
    }
}

// The GUI's batches without a texture, drawn without sampling the white texel, come out the same
// to the bit as when every batch samples it: over a plain background and over the scene.
TEST_F(RenderScalePictures, TheHudIsTheSameWhetherItsPlainBatchesSampleOrNot) {
    FlyLow(-200.0f);
    Engine::Camera* camera = flight->camObject->camera;
    ASSERT_NE(camera, nullptr);
    const std::uint32_t mask = camera->cullingMask;
    for (bool plainBackground : {true, false}) {
        camera->cullingMask = plainBackground ? 0u : mask;
        camera->clearFlags = plainBackground ? Engine::ClearFlags::SolidColor : Engine::ClearFlags::Skybox;
        camera->backgroundColor = Engine::Color(0.25f, 0.5f, 0.75f, 1.0f);
        const std::string name = std::string("gui_batches_") + (plainBackground ? "plain" : "scene");
        gl->SetPlainGuiBatches(false);
        const Picture sampled = Grab(0.5f, name + "_sampled");
        gl->SetPlainGuiBatches(true);
        const Picture plain = Grab(0.5f, name + "_plain");
        if (plainBackground) {
            EXPECT_GT(HudAndDifference(sampled, plain).first, Width * Height / 100) << "the HUD is on the screen";
        }
        ASSERT_EQ(sampled.rgba.size(), plain.rgba.size());
        size_t differing = 0;
        for (size_t i = 0; i < sampled.rgba.size(); ++i) differing += sampled.rgba[i] != plain.rgba[i];
        EXPECT_EQ(differing, 0u) << name;
    }
}

// The two views the scene is pictured over: low over the river and over the rugged middle.
struct LowView {
    float z;
    const char* name;
};
constexpr LowView LowViews[] = {{-200.0f, "river"}, {-900.0f, "rugged"}};

// The whole frame at the floor of the auto scale and at 0.75, beside every pixel, low over the
// river and over the rugged middle of the valley.
TEST_F(RenderScalePictures, TheSceneSoftensButKeepsItsLook) {
    for (const LowView& v : LowViews) {
        FlyLow(v.z);
        const Picture full = Grab(1.0f, std::string("scale_") + v.name + "_full");
        for (float scale : {0.5f, 0.75f}) {
            const std::string name = std::string("scale_") + v.name + "_" + std::to_string(static_cast<int>(scale * 1000));
            const Picture scaled = Grab(scale, name);
            const Comparison c = Compare(full, scaled, name + "_difference");
            WriteCloseUp(full, scaled, c.x + 8, c.y + 8, name + "_closeup");
            std::printf("%s: mean channel difference %.3f, largest 16x16 block %.2f at %d,%d\n", name.c_str(), c.mean,
                        c.largest, c.x, c.y);
            RecordProperty(name + "_mean", std::to_string(c.mean));
            RecordProperty(name + "_largestBlock", std::to_string(c.largest));
            // From the pictures looked at (mean 1.9 / 2.6, worst block 20 / 39 at 0.5; 1.1 / 1.6
            // and 12 / 25 at 0.75): edges soften, reeds thinner than a scaled pixel break into
            // dashes, the HUD over them stays crisp; nothing moves or goes missing.
            const bool floor = scale < 0.6f;
            EXPECT_LT(c.mean, floor ? 3.5 : 2.2) << name;
            EXPECT_LT(c.largest, floor ? 50.0 : 34.0) << name;
        }
        Engine::Time::Main().timeScale = 1.0f;
    }
}

// The last level of reduced detail (levels of detail picked twice as near, the mirror every third
// frame, the sun's shadows with a hard edge) beside full detail, both at the scale's floor, over
// the same two views; then the HUD alone over a plain background at both levels, which must match
// pixel for pixel (detail is the 3D's alone).
TEST_F(RenderScalePictures, TheLeastDetailKeepsTheSceneAndLeavesTheHud) {
    constexpr float Floor = Engine::QualitySettings::MinRenderScale;
    constexpr int Least = Engine::GlRenderBackend::SoftwareDetailLevels;
    for (const LowView& v : LowViews) {
        FlyLow(v.z);
        const std::string name = std::string("detail_") + v.name;
        const Picture full = GrabAtDetail(0, Floor, name + "_full");
        const Picture least = GrabAtDetail(Least, Floor, name + "_least");
        const Comparison c = Compare(full, least, name + "_difference");
        WriteCloseUp(full, least, c.x + 8, c.y + 8, name + "_closeup");
        // The rider's and the fin's shadows on the right wing, where the chase camera always has
        // them: the hard edge is seen best there.
        WriteCloseUp(full, least, Width / 2 + 40, Height * 2 / 3, name + "_shadow_closeup");
        std::printf("%s: mean channel difference %.3f, largest 16x16 block %.2f at %d,%d\n", name.c_str(), c.mean,
                    c.largest, c.x, c.y);
        RecordProperty(name + "_mean", std::to_string(c.mean));
        RecordProperty(name + "_largestBlock", std::to_string(c.largest));
        // Giving up detail must cost the look less than the scale's floor itself does against
        // every pixel (mean under 3.5, worst block under 50 above). From the pictures looked at
        // (mean 0.24 / 0.49, worst block 28 / 25): far cliffs and hillsides lose the ground's
        // finer streaks (the worst blocks), the mirror's far trees coarsen, shadows take a stepped
        // edge one shadow texel wide; nothing goes missing. Two faults measured at this level:
        // the village behind the bridge drawn without its roofs read 0.52 / 38 over the rugged
        // middle, and the sun's shadows lost altogether 7.0 / 67 over the river and 0.75 / 52
        // over the rugged middle; so the lines are a mean of 1 and a worst block of 35.
        EXPECT_LT(c.mean, 1.0) << name;
        EXPECT_LT(c.largest, 35.0) << name;
        Engine::Time::Main().timeScale = 1.0f;
    }

    FlyLow(-200.0f);
    Engine::Camera* camera = flight->camObject->camera;
    ASSERT_NE(camera, nullptr);
    camera->cullingMask = 0;
    camera->clearFlags = Engine::ClearFlags::SolidColor;
    camera->backgroundColor = Engine::Color(0.25f, 0.5f, 0.75f, 1.0f);
    const Picture full = GrabAtDetail(0, Floor, "detail_hud_full");
    const Picture least = GrabAtDetail(Least, Floor, "detail_hud_least");
    const auto [hud, differ] = HudAndDifference(full, least);
    EXPECT_GT(hud, Width * Height / 100) << "the HUD is on the screen";
    EXPECT_EQ(0, differ) << "the GUI and the plain background came out the same at both levels";
    if (differ != 0) Compare(full, least, "detail_hud_difference");
    gl->SetFixedDetail(-1);
}

} // namespace
} // namespace Mavowing::Flight

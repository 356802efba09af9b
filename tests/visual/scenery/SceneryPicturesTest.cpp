// The valley's scenery rendered on real GL offscreen, each view framed by hand with the game held
// paused: a village with its chalets and fields, an arch with its pennants, a windmill, a pit
// station with its crew and shield, the woods with their cut-out shadows, the whole valley from
// high above, and the steepest cliff with and without its rock mapping. Each view is also taken
// with its subject hidden, and the two must differ where the subject stands. The PNGs stay in the
// build folder for a person to open: tests/visual/scenery/*.png.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "sim/PitMatch.h"
#include "sim/Valley.h"
#include "startup/FlightScene.h"
#include "visual/FlightOnGl.h"
#include "valley/Scenery.h"
#include "valley/ValleyMeshes.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;
constexpr int Width = 640, Height = 360;
constexpr double Hz = 10;
const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/tests/visual/scenery";

struct Picture {
    std::vector<std::uint8_t> rgba; // top row first
    int w = 0, h = 0;
};

// Mean colour difference (0..3 per pixel) of two pictures inside a rectangle of the picture.
double Difference(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * a.w + x) * 4 + c;
                sum += std::fabs(a.rgba[i] - b.rgba[i]) / 255.0;
            }
    return n > 0 ? sum / n : 0;
}

class SceneryPictures : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(OutputDir);
        Testing::StartFlightOnGl(Width, Height, Hz, home, app, flight);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 2; ++i) app->Frame();
    }
    void TearDown() override { Testing::StopFlightOnGl(app, home); }
    void Press(Engine::Key key) { Testing::PressKey(*app, key); }
    Picture Grab(const std::string& name) {
        Picture p;
        EXPECT_TRUE(app->Renderer().ReadPixels(p.rgba, p.w, p.h));
        if (!name.empty()) stbi_write_png((OutputDir + "/" + name + ".png").c_str(), p.w, p.h, 4, p.rgba.data(), p.w * 4);
        return p;
    }
    // Holds the game and puts the chase camera at `eye`, looking at `target`.
    void Frame(const glm::vec3& eye, const glm::vec3& target) {
        flight->SetPaused(true);
        if (flight->model) flight->model->SetActive(false);
        flight->camObject->SetPosition(eye);
        flight->camObject->LookAt(target);
        app->Frame();
        app->Frame(); // the mirror and the shadow map follow the camera
    }
    // Shows or hides every object of the scene whose name starts with one of `prefixes`.
    void Show(const std::vector<std::string>& prefixes, bool on) {
        for (Engine::SceneObject* o : app->CurrentScene().Objects())
            for (const std::string& p : prefixes)
                if (o->name.rfind(p, 0) == 0 && o != flight->camObject) o->SetActive(on);
    }
    // The view with and without its subject; the subject must show in the middle of the picture.
    void ExpectSubject(const std::string& name, const std::vector<std::string>& subject, double atLeast = 0.02) {
        app->Frame();
        const Picture with = Grab(name);
        Show(subject, false);
        app->Frame();
        app->Frame();
        const Picture without = Grab("");
        Show(subject, true);
        const double d = Difference(with, without, Width / 4, Height / 4, 3 * Width / 4, 3 * Height / 4);
        EXPECT_GT(d, atLeast) << name << ": the subject hardly shows in the middle of the picture";
    }
    Engine::SceneObject* Child(const char* name) { return flight->buildings->FindChild(name); }

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
};

const std::vector<std::string> Villages = {ValleyMeshes::SceneryName, ValleyMeshes::ShadowsName, "Linen sails"};

TEST_F(SceneryPictures, VillageWithItsChaletsAndFields) {
    // Village 5 stands on the valley floor (some of the others climb the flanks of the summits).
    const float z = Valley::TownZ[5], cx = Scenery::TownX(5);
    const float g = Valley::Height(cx, z);
    Frame({cx + 75, g + 38, z - 75}, {cx + 12, g, z - 2});
    ExpectSubject("village", Villages);
}

TEST_F(SceneryPictures, ArchWithItsPennants) {
    const float z = Valley::BridgeZ[0], x = Valley::River(z);
    Frame({x + 14, 15, z - 52}, {x, 11, z});
    ExpectSubject("arch", {ValleyMeshes::SceneryName});
}

TEST_F(SceneryPictures, WindmillWithItsSails) {
    const float z = Valley::TownZ[1], cx = Scenery::TownX(1);
    const glm::vec3 p = Valley::Point(cx - 18, z - 14);
    Frame(p + glm::vec3(12, 9, -34), p + glm::vec3(0, 8, 0));
    ExpectSubject("windmill", {ValleyMeshes::SceneryName, "Linen sails"});
}

TEST_F(SceneryPictures, PitStationWithItsCrewAndShield) {
    Press(Engine::Key::Return);
    {
        Testing::Undrawn quiet(*app);
        for (int i = 0; i < int(Hz * 3.2); ++i) app->Frame();
    }
    flight->Me().ammo = 120; // some paint spent: the pit has something to refill
    Press(Engine::Key::L);
    Testing::FramesToPicture(*app, int(Hz * 2.6));
    ASSERT_EQ(flight->Me().state, PitMatch::Parked);
    const glm::vec3 at = flight->Run().Position();
    const glm::vec3 out = glm::normalize(glm::vec3(at.x, 0, at.z)); // away from the ring's centre
    flight->SetPaused(true);
    flight->camObject->SetPosition(at + out * 22.0f + glm::vec3(0, 10, 0));
    flight->camObject->LookAt(at + glm::vec3(0, 1, 0));
    app->Frame();
    ExpectSubject("pit-station", {"Summit ", "Paper pit crew ", "Folded glass shield"});
}

// The banner over a station's left hut flies that seat's flag upright and reading the right way
// round from the side that faces the valley's centre, where the runway's threshold points.
TEST_F(SceneryPictures, PitBannersFlyTheirFlags) {
    Press(Engine::Key::Return);
    {
        Testing::Undrawn quiet(*app);
        for (int i = 0; i < int(Hz * 3.2); ++i) app->Frame();
    }
    struct Seen {
        float r, g, b;
    };
    // The mean colour of the banner's part between fractions (u0, v0) and (u1, v1) of its width
    // and height, u from its left as the camera sees it and v from its top.
    const auto part = [&](const Picture& p, Engine::SceneObject* banner, float u0, float v0, float u1, float v1) {
        glm::vec2 lo(1e9f), hi(-1e9f);
        for (float x : {-0.5f, 0.5f})
            for (float y : {-0.5f, 0.5f}) {
                const glm::vec3 s = flight->cam->WorldToScreenPoint(banner->TransformPoint({x, y, 0}));
                lo = glm::min(lo, glm::vec2(s.x, Height - s.y));
                hi = glm::max(hi, glm::vec2(s.x, Height - s.y));
            }
        Seen sum{0, 0, 0};
        int n = 0;
        for (int y = int(lo.y + (hi.y - lo.y) * v0); y < int(lo.y + (hi.y - lo.y) * v1); ++y)
            for (int x = int(lo.x + (hi.x - lo.x) * u0); x < int(lo.x + (hi.x - lo.x) * u1); ++x, ++n) {
                const size_t i = (static_cast<size_t>(std::clamp(y, 0, Height - 1)) * p.w + std::clamp(x, 0, Width - 1)) * 4;
                sum = {sum.r + p.rgba[i] / 255.0f, sum.g + p.rgba[i + 1] / 255.0f, sum.b + p.rgba[i + 2] / 255.0f};
            }
        return n > 0 ? Seen{sum.r / n, sum.g / n, sum.b / n} : sum;
    };
    // Looking at the banner of the station on seat s's port from 9 units toward the ring's centre
    // (the stations' art turns with the glider's colour: port s carries art (skin + s) % 8).
    const auto look = [&](int s, const std::string& name) {
        Engine::SceneObject* station = flight->stations[(flight->skin + s) % 8];
        Engine::SceneObject* banner = station->FindChild("Pit banner");
        const glm::vec3 at = banner->Position();
        Frame(at + station->Forward() * 9.0f + glm::vec3(0, 0.5f, 0), at);
        return std::make_pair(banner, Grab(name));
    };
    ASSERT_EQ("fr", flight->regions[5]);
    {
        const auto [banner, p] = look(5, "pit-banner-fr");
        const Seen left = part(p, banner, 0.05f, 0.2f, 0.28f, 0.8f), right = part(p, banner, 0.72f, 0.2f, 0.95f, 0.8f);
        EXPECT_GT(left.b, left.r + 0.1f) << "blue at the left of the French flag";
        EXPECT_GT(right.r, right.b + 0.1f) << "red at its right";
    }
    ASSERT_EQ("kr", flight->regions[0]);
    {
        // The circle of the Korean flag: red in its upper half, blue in its lower.
        const auto [banner, p] = look(0, "pit-banner-kr");
        const Seen top = part(p, banner, 0.42f, 0.32f, 0.58f, 0.44f), bottom = part(p, banner, 0.42f, 0.56f, 0.58f, 0.68f);
        EXPECT_GT(top.r, top.b + 0.1f) << "red above";
        EXPECT_GT(bottom.b, bottom.r + 0.1f) << "blue below";
    }
}

TEST_F(SceneryPictures, WoodsWithTheirCutOutShadows) {
    const float z = -620, x = Valley::River(z) + 150;
    const float g = Valley::Height(x, z);
    Frame({x - 30, g + 40, z - 60}, {x, g, z});
    ExpectSubject("woods", {"Paper groves ", "Cutout tree shadows "});
    Show({"Paper groves "}, false);
    ExpectSubject("woods-shadows-only", {"Cutout tree shadows "}, 0.005);
}

TEST_F(SceneryPictures, WholeValleyFromHighAbove) {
    Frame({Valley::River(-1300), 700, -1300}, {Valley::River(100), 0, 100});
    ExpectSubject("valley-high", {ValleyMeshes::SceneryName, "Paper groves ", "Cutout tree shadows ", "Summit "}, 0.01);
}

TEST_F(SceneryPictures, SteepestCliffReadsAsRock) {
    // The steepest ground of the valley, found on a grid.
    glm::vec3 steepest(0), normal(0, 1, 0);
    for (float z = -2400; z <= 2400; z += 8)
        for (float o = -600; o <= 600; o += 8) {
            const float x = Valley::River(z) + o;
            const glm::vec3 n = Valley::Normal(x, z);
            if (n.y < normal.y) normal = n, steepest = Valley::Point(x, z);
        }
    std::printf("steepest cliff at (%.0f, %.0f, %.0f), normal y %.3f\n", steepest.x, steepest.y, steepest.z, normal.y);
    const glm::vec3 out = glm::normalize(glm::vec3(normal.x, 0, normal.z));
    Frame(steepest + out * 55.0f + glm::vec3(0, 6, 0), steepest);
    auto& landscape = *flight->buildings->FindChild("Meadow -2500")->meshRenderer->SharedMaterial();
    landscape.SetFloat("_CliffMapping", 0.0f);
    app->Frame();
    const Picture before = Grab("cliff-before");
    landscape.SetFloat("_CliffMapping", 1.0f);
    app->Frame();
    const Picture after = Grab("cliff-after");
    EXPECT_GT(Difference(before, after, Width / 4, Height / 4, 3 * Width / 4, 3 * Height / 4), 0.01)
        << "the rock mapping changes nothing on the cliff";
}

} // namespace
} // namespace Mavowing::Flight

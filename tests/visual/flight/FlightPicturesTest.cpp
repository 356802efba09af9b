// The game's flight scene rendered on real GL offscreen, driven as a player would (Return, L) and
// checked for what a person would see: the sky above, the ground and the river below, the glider
// where the chase camera puts it, and its shadow under it when it is low. The PNGs stay in the build
// folder for a person to open: tests/visual/flight/*.png.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <algorithm>
#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "sim/Valley.h"
#include "valley/SightVolumes.h"
#include "startup/FlightScene.h"
#include "support/TreeInTheOpen.h"
#include "visual/FlightOnGl.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;
constexpr int Width = 640, Height = 360;
constexpr double Hz = 10; // frames per second of play: few frames, each well under the 0.12 s step cap
const std::string OutputDir = std::string(MAVOWING_BINARY_DIR) + "/tests/visual/flight";

struct Rgb {
    float r = 0, g = 0, b = 0;
    float Luma() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
};

struct Picture {
    std::vector<std::uint8_t> rgba; // top row first
    int w = 0, h = 0;
    Rgb At(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
    // Mean colour of a rectangle (clamped to the picture).
    Rgb Mean(int x0, int y0, int x1, int y1) const {
        x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(w, x1), y1 = std::min(h, y1);
        Rgb sum;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                Rgb c = At(x, y);
                sum.r += c.r, sum.g += c.g, sum.b += c.b;
            }
        if (n > 0) sum.r /= n, sum.g /= n, sum.b /= n;
        return sum;
    }
};

// Summed colour difference between two pictures inside a rectangle, and in the whole picture.
struct Difference {
    double inside = 0, total = 0;
};
Difference Compare(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    Difference d;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            Rgb p = a.At(x, y), q = b.At(x, y);
            double v = std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
            d.total += v;
            if (x >= x0 && x < x1 && y >= y0 && y < y1) d.inside += v;
        }
    return d;
}

class FlightPictures : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(OutputDir);
        Testing::StartFlightOnGl(Width, Height, Hz, home, app, flight);
        if (HasFatalFailure()) return;
        Frames(2);
    }
    void TearDown() override { Testing::StopFlightOnGl(app, home); }

    void Frames(int n) {
        Testing::FramesToPicture(*app, n);
    }
    void Press(Engine::Key key) { Testing::PressKey(*app, key); }
    Picture Grab(const std::string& name) {
        Picture p;
        EXPECT_TRUE(app->Renderer().ReadPixels(p.rgba, p.w, p.h));
        EXPECT_EQ(p.w, Width);
        EXPECT_EQ(p.h, Height);
        if (!name.empty()) {
            const std::string path = OutputDir + "/" + name + ".png";
            stbi_write_png(path.c_str(), p.w, p.h, 4, p.rgba.data(), p.w * 4);
        }
        return p;
    }
    // The screen point of a world point, in pixels from the top left.
    glm::vec2 OnScreen(const glm::vec3& world) const {
        glm::vec3 s = flight->cam->WorldToScreenPoint(world);
        return {s.x, static_cast<float>(Height) - s.y};
    }

    // The frame as it is, and the same frame with the local glider hidden (the game held paused, so
    // nothing else moves between the two).
    void WithAndWithoutGlider(const std::string& name, Picture& shown, Picture& hidden) {
        flight->SetPaused(true);
        app->Frame();
        shown = Grab(name);
        flight->model->SetActive(false);
        app->Frame();
        hidden = Grab("");
        flight->model->SetActive(true);
        flight->SetPaused(false);
    }

    // What every outdoor picture shows: a bright bluish sky above (at least a share of the top
    // quarter; mountains may stand in front of the rest), and ground, not sky, along the bottom.
    // At a pit station the bottom is the slate runway deck: not green, but never sky either.
    void ExpectSkyAndGround(const Picture& p, const char* what, bool onRunway = false) {
        int sky = 0;
        float skyLuma = 0;
        for (int y = 0; y < Height / 4; ++y)
            for (int x = 0; x < Width; ++x) {
                Rgb c = p.At(x, y);
                const bool blue = c.b > c.r + 0.03f && c.Luma() > 0.55f;
                sky += blue;
                if (blue) skyLuma += c.Luma();
            }
        EXPECT_GT(sky, Width * Height / 4 / 7) << what << ": hardly any sky-blue in the top of the picture";
        Rgb ground = p.Mean(0, Height * 9 / 10, Width, Height);
        if (onRunway) {
            // The slate deck is bluish, but much darker than the sky.
            EXPECT_LT(ground.Luma(), skyLuma / static_cast<float>(std::max(sky, 1)) - 0.1f)
                << what << ": the bottom of the picture is not the runway";
        } else {
            EXPECT_GE(ground.g, ground.b) << what << ": the bottom of the picture is not ground";
        }
    }

    // The screen rectangle (from the top left) around the local glider's world bounds.
    glm::vec4 GliderRect() const {
        const Engine::Bounds b = flight->model->meshRenderer->WorldBounds();
        glm::vec2 lo(1e9f), hi(-1e9f);
        for (int i = 0; i < 8; ++i) {
            glm::vec3 corner = b.center + b.extents * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
            glm::vec2 s = OnScreen(corner);
            lo = glm::min(lo, s);
            hi = glm::max(hi, s);
        }
        return {lo, hi};
    }

    // The glider is drawn where the camera puts it: hiding it changes the picture inside the
    // rectangle of its projected bounds, and the changes centre there (its shadow lies close by).
    void ExpectGliderWhereTheCameraPutsIt(const Picture& shown, const Picture& hidden, const char* what) {
        const glm::vec4 rect = GliderRect();
        const glm::vec2 centre = OnScreen(flight->model->Position());
        EXPECT_GT(centre.x, 0) << what;
        EXPECT_LT(centre.x, Width) << what;
        EXPECT_GT(centre.y, 0) << what;
        EXPECT_LT(centre.y, Height) << what;
        Difference d = Compare(shown, hidden, int(rect.x), int(rect.y), int(rect.z) + 1, int(rect.w) + 1);
        EXPECT_GT(d.inside, 40.0) << what << ": hiding the glider barely changes the picture at its place";
        EXPECT_GT(d.inside, 0.4 * d.total) << what << ": the glider is drawn elsewhere than the camera puts it";
        // The weighted centre of what changed lies inside the glider's rectangle.
        double sx = 0, sy = 0, sw = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                Rgb p = shown.At(x, y), q = hidden.At(x, y);
                double v = std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
                sx += v * x, sy += v * y, sw += v;
            }
        ASSERT_GT(sw, 0.0) << what;
        EXPECT_GE(sx / sw, rect.x) << what;
        EXPECT_LE(sx / sw, rect.z) << what;
        EXPECT_GE(sy / sw, rect.y) << what;
        EXPECT_LE(sy / sw, rect.w) << what;
    }

    // The frame as drawn, with the ground's coarser levels far off, looks like the same frame with
    // every mesh drawn in full: no cracks or holes where strips at different levels meet (sky
    // showing through would differ strongly) and hardly any visible change elsewhere. Writes the
    // full picture and the difference (four times as strong) next to the frame's own.
    // The scenery's own levels leave out small details far away on purpose, so the scenery is
    // hidden while the ground's levels are compared.
    void ExpectLevelsOfDetailUnseen(const std::string& name) {
        auto& gl = static_cast<Engine::GlRenderBackend&>(app->Renderer());
        flight->SetPaused(true);
        std::vector<Engine::SceneObject*> scenery;
        for (Engine::SceneObject* o : flight->buildings->Children())
            if (o->ActiveSelf() && o->name.rfind("Meadow ", 0) != 0 && o->name.rfind("Alpine river ", 0) != 0) scenery.push_back(o);
        for (Engine::SceneObject* o : scenery) o->SetActive(false);
        app->Frame();
        const Picture coarse = Grab("");
        gl.SetLodDistanceScale(0.0f);
        app->Frame();
        const Picture full = Grab(name + "-full");
        gl.SetLodDistanceScale(1.0f);
        for (Engine::SceneObject* o : scenery) o->SetActive(true);
        flight->SetPaused(false);

        Picture diff = full;
        int strong = 0;
        double sum = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                Rgb p = coarse.At(x, y), q = full.At(x, y);
                const float v = std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
                sum += v;
                strong += v > 0.25f;
                std::uint8_t* d = &diff.rgba[(static_cast<size_t>(y) * Width + x) * 4];
                d[0] = d[1] = d[2] = static_cast<std::uint8_t>(std::min(255.0f, v * 4.0f * 255.0f / 3.0f));
                d[3] = 255;
            }
        stbi_write_png((OutputDir + "/" + name + "-lod-difference.png").c_str(), Width, Height, 4, diff.rgba.data(), Width * 4);
        EXPECT_LT(strong, Width * Height / 500) << name << ": the coarser ground changes the picture strongly in places";
        EXPECT_LT(sum / (Width * Height), 0.01) << name << ": the coarser ground changes the whole picture";
    }

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
};

TEST_F(FlightPictures, HangarShowsTheGliderRightOfCentreUnderTheSky) {
    Frames(30);
    ASSERT_EQ(flight->Run().State(), FlightRun::Ready);
    Picture shown, hidden;
    WithAndWithoutGlider("hangar", shown, hidden);
    ExpectSkyAndGround(hidden, "hangar");
    EXPECT_GT(OnScreen(flight->model->Position()).x, Width * 0.55f) << "the menu camera keeps the glider right of centre";
    ExpectGliderWhereTheCameraPutsIt(shown, hidden, "hangar");
}

TEST_F(FlightPictures, CountdownLooksAtTheGliderFromBehind) {
    Frames(10);
    Press(Engine::Key::Return);
    Frames(20);
    ASSERT_EQ(flight->Run().State(), FlightRun::Flying);
    ASSERT_GT(flight->countdown, 0.5f);
    Picture shown, hidden;
    WithAndWithoutGlider("countdown", shown, hidden);
    ExpectSkyAndGround(hidden, "countdown", true);
    ExpectGliderWhereTheCameraPutsIt(shown, hidden, "countdown");
}

TEST_F(FlightPictures, LowOverTheRiverBankWithItsShadow) {
    Press(Engine::Key::Return);
    Frames(int(Hz * 3.2));
    ASSERT_LE(flight->countdown, 0.0f);
    // Put the glider low over the right bank, heading down the valley, with the river on its left.
    const float z = 60;
    const float x = Valley::River(z) + Valley::Width(z) + 5;
    const float ground = Valley::Height(x, z);
    flight->Run().SetPosition({x, ground + 5, z});
    flight->Run().SetYaw(0);
    flight->Run().SetPitch(0);
    flight->Run().SetBank(0);
    flight->Pose(0, true);

    Picture shown, hidden;
    WithAndWithoutGlider("flight-river", shown, hidden);
    ExpectSkyAndGround(hidden, "flight");
    const glm::vec3 p = flight->model->Position();
    ExpectGliderWhereTheCameraPutsIt(shown, hidden, "flight");

    // The river: bluish water in the lower half, left of the glider.
    int water = 0;
    for (int y = Height / 2; y < Height; ++y)
        for (int xx = 0; xx < Width; ++xx) {
            Rgb c = hidden.At(xx, y);
            water += c.b > c.g + 0.02f && c.b > c.r + 0.08f;
        }
    EXPECT_GT(water, Width * Height / 100) << "no river under the glider";

    // The shadow: follow the sun from the glider down to the ground; there the picture is darker
    // with the glider than without it.
    const glm::vec3 sun = glm::normalize(glm::vec3(0.69f, -0.62f, 0.36f));
    glm::vec3 q = p;
    for (int i = 0; i < 400 && q.y > Valley::Height(q.x, q.z); ++i) q += sun * 0.05f;
    const glm::vec2 s = OnScreen(q);
    const int r = 6;
    const float darker = hidden.Mean(int(s.x) - r, int(s.y) - r, int(s.x) + r, int(s.y) + r).Luma() -
                         shown.Mean(int(s.x) - r, int(s.y) - r, int(s.x) + r, int(s.y) + r).Luma();
    EXPECT_GT(darker, 0.04f) << "no shadow on the ground under the low glider (at " << s.x << ", " << s.y << ")";
    ExpectLevelsOfDetailUnseen("flight-river");
}

TEST_F(FlightPictures, HighOverTheValleyTheFarHillsAreWhole) {
    Press(Engine::Key::Return);
    Frames(int(Hz * 3.2));
    ASSERT_LE(flight->countdown, 0.0f);
    // High above the river, looking down the valley: the far strips of ground fill the middle of
    // the picture up to the hills at the end of the valley.
    const float z = -700;
    const float x = Valley::River(z);
    flight->Run().SetPosition({x, Valley::Height(x, z) + 140, z});
    flight->Run().SetYaw(0);
    flight->Run().SetPitch(0);
    flight->Run().SetBank(0);
    flight->Pose(0, true);

    Picture shown, hidden;
    WithAndWithoutGlider("flight-high", shown, hidden);
    ExpectSkyAndGround(hidden, "high flight");
    ExpectLevelsOfDetailUnseen("flight-high");
}

TEST_F(FlightPictures, LevelsOfDetailAreUnseenLookingUpTheValleyFromItsEnd) {
    Press(Engine::Key::Return);
    Frames(int(Hz * 3.2));
    // From the lower end of the valley, looking up it over the rugged middle.
    const float z = -1500;
    const float x = Valley::River(z);
    flight->Run().SetPosition({x, Valley::Height(x, z) + 60, z});
    flight->Run().SetYaw(0);
    flight->Run().SetPitch(0);
    flight->Run().SetBank(0);
    flight->Pose(0, true);
    flight->SetPaused(true);
    app->Frame();
    ExpectSkyAndGround(Grab("flight-valley-end"), "valley end");
    ExpectLevelsOfDetailUnseen("flight-valley-end");
}

TEST_F(FlightPictures, ParkedAtItsPitAfterTheApproach) {
    Press(Engine::Key::Return);
    Frames(int(Hz * 3.2));
    flight->Me().ammo = 120; // some paint spent: the pit has something to refill
    Press(Engine::Key::L);
    ASSERT_EQ(flight->Me().state, PitMatch::Approach) << "L did not start a landing at the own port";
    Frames(int(Hz * 2.6));
    ASSERT_EQ(flight->Me().state, PitMatch::Parked);
    Picture shown, hidden;
    WithAndWithoutGlider("parked", shown, hidden);
    ExpectSkyAndGround(hidden, "parked", true);
    ExpectGliderWhereTheCameraPutsIt(shown, hidden, "parked");
    EXPECT_FLOAT_EQ(flight->cam->fieldOfView, 47.0f);
}

// Parked at the edge of the pad by the left tanks, facing down the runway: the slow orbit swings
// the camera into the first tank, and it comes in along the line to the glider instead, which
// stays in sight.
TEST_F(FlightPictures, ParkedBesideTheTanksTheGliderStaysInSight) {
    Press(Engine::Key::Return);
    Frames(int(Hz * 3.2));
    flight->SetPaused(true); // the game step stands still; the camera is posed by hand below
    Engine::SceneObject* station = flight->stations[static_cast<size_t>(flight->skin % 8)];
    ASSERT_NE(station, nullptr);
    const glm::vec3 along = station->Rotation() * glm::vec3(0.0f, 0.0f, 1.0f);
    FlightRun& f = flight->Run();
    f.SetPosition(station->TransformPoint({-12.0f, 0.0f, -20.0f}));
    f.SetYaw(std::atan2(along.x, along.z) * 57.29578f);
    f.SetPitch(0.0f);
    f.SetBank(0.0f);
    flight->Me().state = PitMatch::Parked;
    flight->Me().entered = flight->match.Time;
    flight->Pose(0.0f, true);
    for (int i = 0; i < 40; ++i) {
        flight->match.Time += 0.05f;
        flight->Pose(0.05f, false);
    }
    Picture shown, hidden;
    WithAndWithoutGlider("parked-by-the-tanks", shown, hidden);
    ExpectGliderWhereTheCameraPutsIt(shown, hidden, "parked by the tanks");
}

// Low through the woods: the glider has just flown through a tall tree's cut-out, which now stands
// where the chase camera would be looking from. The camera comes in front of the tree, so the
// picture shows the glider, not a wall of leaves.
TEST_F(FlightPictures, JustPastATreeTheGliderStaysInSight) {
    Press(Engine::Key::Return);
    Frames(int(Hz * 3.2));
    flight->SetPaused(true);
    const SightVolumes::Tree* tree = Testing::TreeInTheOpen(flight->sight.Trees());
    ASSERT_NE(tree, nullptr);
    FlightRun& f = flight->Run();
    Testing::LevelBeforeTree(*flight, *tree);
    while (f.Position().z < tree->z + tree->radius + 5.0f) {
        f.SetPosition(f.Position() + glm::vec3(0.0f, 0.0f, 0.8f));
        flight->Pose(1.0f / 30.0f, false);
    }
    Picture shown, hidden;
    WithAndWithoutGlider("past-a-tree", shown, hidden);
    ExpectGliderWhereTheCameraPutsIt(shown, hidden, "just past a tree");
}

} // namespace
} // namespace Mavowing::Flight

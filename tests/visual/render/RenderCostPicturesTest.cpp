// The flight frame drawn the cheap way and the full-cost way, side by side on real GL offscreen:
// the cached still shadow against the shadow map rendered whole for the view, the mirror drawn
// only where the river is, at levels of detail for its own pixels, against the whole mirror, and
// opaque draws strictly front to back against grouped by program. Each pair is compared by its mean channel
// difference and by the largest difference of any 16 x 16 block, with limits set from the
// pictures themselves: the cheap frame must look the same. The PNGs (each pair and a difference
// picture, ten times amplified) stay in the build folder: tests/visual/render/*.png.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/app/Time.h"
#include "engine/render/GlRenderBackend.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "sim/Valley.h"
#include "valley/RiverReflection.h"
#include "visual/FlightOnGl.h"
#include "visual/render/PictureCompare.h"

#include <stb_image_write.h>

namespace Mavowing::Flight {
namespace {

constexpr int Width = 1280, Height = 720;
constexpr double Hz = 30;
const std::string OutputDir = PictureFolder();

class RenderCostPictures : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(OutputDir);
        Testing::StartFlightOnGl(Width, Height, Hz, home, app, flight);
        if (HasFatalFailure()) return;
        app->Frame();
        gl = static_cast<Engine::GlRenderBackend*>(&app->Renderer());
        mirror = app->CurrentScene().FindBehaviour<RiverReflection>();
        ASSERT_NE(mirror, nullptr);
    }
    void TearDown() override { Testing::StopFlightOnGl(app, home); }

    // Holds the game and puts the chase camera `ahead` along the valley from z, `up` above the
    // ground, looking up the valley and a little down.
    void Frame(float z, float across, float up) {
        flight->SetPaused(true);
        const float x = Valley::River(z) + across;
        const glm::vec3 eye(x, std::max(Valley::Height(x, z), Valley::WaterLevel) + up, z);
        flight->camObject->SetPosition(eye);
        flight->camObject->LookAt(eye + glm::vec3(Valley::River(z + 60) - x, -0.25f * up, 60.0f));
        Engine::Time::Main().timeScale = 0.0f; // sails, woods and ripples hold still for the pair
    }
    Picture Grab(const std::string& name, bool cheap, int frames) {
        gl->SetShadowCaching(cheap);
        gl->SetTargetLevelsFollowPixels(cheap);
        gl->SetOpaqueFrontToBack(cheap);
        mirror->cropToRiver = cheap;
        for (int i = 0; i < frames; ++i) app->Frame(); // the still shadow is cached once casters rest
        Picture p;
        EXPECT_TRUE(app->Renderer().ReadPixels(p.rgba, p.w, p.h));
        stbi_write_png((OutputDir + "/" + name + ".png").c_str(), p.w, p.h, 4, p.rgba.data(), p.w * 4);
        return p;
    }
    void ExpectSameLook(const std::string& name) {
        const Picture full = Grab(name + "_full", false, 3);
        const std::uint64_t rendersBefore = gl->ShadowCacheRenders();
        const Picture cheap = Grab(name + "_cheap", true, 40);
        EXPECT_GT(gl->ShadowCacheRenders(), rendersBefore) << "the still shadow was cached";
        const Comparison c = Compare(full, cheap, name + "_difference");
        WriteCloseUp(full, cheap, c.x + 8, c.y + 8, name + "_closeup");
        std::printf("%s: mean channel difference %.3f, largest 16x16 block %.2f\n", name.c_str(), c.mean, c.largest);
        RecordProperty(name + "_mean", std::to_string(c.mean));
        RecordProperty(name + "_largestBlock", std::to_string(c.largest));
        EXPECT_LT(c.mean, MeanLimit) << name;
        EXPECT_LT(c.largest, BlockLimit) << name;
    }
    // From the pictures looked at: the cached shadow reaches a little further toward the sun, so at
    // the far end of the shadow distance a shadow may show under an arch that the view alone missed.
    static constexpr double MeanLimit = 0.3, BlockLimit = 24.0;

    std::string home;
    std::unique_ptr<Engine::Application> app;
    PracticeFlight* flight = nullptr;
    Engine::GlRenderBackend* gl = nullptr;
    RiverReflection* mirror = nullptr;
};

TEST_F(RenderCostPictures, LowOverTheRiverLooksTheSame) {
    Frame(-200.0f, 0.0f, 18.0f);
    ExpectSameLook("low_river");
}

TEST_F(RenderCostPictures, OverTheWoodsTowardTheVillageLooksTheSame) {
    Frame(-420.0f, 70.0f, 18.0f);
    ExpectSameLook("woods");
}

// A software renderer's frame handed over in flushed scenes (every so many triangles, after the
// shadow map and the mirror) is the same picture, pixel for pixel, as the frame in one piece.
TEST_F(RenderCostPictures, FlushedScenesDrawTheSamePicture) {
    if (gl->SoftwareRenderer()) {
        EXPECT_EQ(gl->FlushTriangles(), Engine::GlRenderBackend::SoftwareFlushTriangles);
        EXPECT_TRUE(gl->FlushesPasses());
    }
    Frame(-900.0f, 0.0f, 18.0f);
    gl->SetFlushing(0, false);
    const Picture whole = Grab("flush_whole", true, 3);
    gl->SetFlushing(500, true); // many scenes, each draw's state carried across the flushes
    const Picture flushed = Grab("flush_scenes", true, 3);
    ASSERT_EQ(whole.rgba.size(), flushed.rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < whole.rgba.size(); ++i) differing += whole.rgba[i] != flushed.rgba[i];
    EXPECT_EQ(differing, 0u);
}

// A pit station from the next summit and from across the valley, at its levels of detail beside
// its full list: the small parts that leave the farther levels are under a pixel or two there.
TEST_F(RenderCostPictures, PitStationsAtTheirLevelsLookLikeTheirFullLists) {
    Testing::PressKey(*app, Engine::Key::Return); // the launch puts the stations on their summits
    {
        Testing::Undrawn quiet(*app);
        for (int i = 0; i < static_cast<int>(Hz * 3.2); ++i) app->Frame();
    }
    flight->SetPaused(true);
    Engine::Time::Main().timeScale = 0.0f;
    std::vector<Engine::Mesh*> stations;
    for (Engine::SceneObject* s : flight->stations)
        if (s != nullptr && s->ActiveInHierarchy() && s->meshRenderer != nullptr && s->meshRenderer->mesh)
            stations.push_back(s->meshRenderer->mesh.get());
    ASSERT_EQ(stations.size(), 8u);
    const glm::vec3 port = flight->stations[0]->Position();
    const glm::vec3 inward = glm::normalize(glm::vec3(-port.x, 0.0f, -port.z));
    ASSERT_FALSE(stations.front()->lods.empty());
    const std::vector<Engine::MeshLod> levels = stations.front()->lods;
    auto setLevels = [&](bool on) {
        for (Engine::Mesh* m : stations)
            for (size_t k = 0; k < m->lods.size(); ++k) m->lods[k].fromDistance = on ? levels[k].fromDistance : 1e9f;
    };
    for (float distance : {400.0f, 900.0f}) {
        const std::string name = "pit_station_" + std::to_string(static_cast<int>(distance));
        const glm::vec3 eye = port + inward * distance + glm::vec3(0.0f, 0.3f * distance, 0.0f);
        flight->camObject->SetPosition(eye);
        flight->camObject->LookAt(port + glm::vec3(0.0f, 4.0f, 0.0f));
        setLevels(false);
        const Picture full = Grab(name + "_full", true, 3);
        setLevels(true);
        const Picture levelled = Grab(name + "_levels", true, 3);
        const Comparison c = Compare(full, levelled, name + "_difference");
        WriteCloseUp(full, levelled, c.x + 8, c.y + 8, name + "_closeup");
        std::printf("%s: mean channel difference %.3f, largest 16x16 block %.2f\n", name.c_str(), c.mean, c.largest);
        RecordProperty(name + "_mean", std::to_string(c.mean));
        RecordProperty(name + "_largestBlock", std::to_string(c.largest));
        // From the pictures looked at: lamps, fence and rungs are specks at 400, and beyond 600
        // the trims and markings are a pixel wide (0.03 / 9 and 0.06 / 10 here). Dropping the
        // aprons or the tanks' caps there gave a block of 18-22: the limit catches that.
        EXPECT_LT(c.mean, 0.15) << name;
        EXPECT_LT(c.largest, 16.0) << name;
    }
}

// The edges smoothed after drawing once per pixel, beside four-sample multisampling: edges differ
// pixel by pixel, but no part of the picture may change in a way that shows. A software renderer's
// window opens with one sample, and high quality then multisamples in the renderer's own target.
TEST_F(RenderCostPictures, SmoothedEdgesLookLikeMultisampling) {
    if (gl->SoftwareRenderer()) {
        EXPECT_EQ(1, app->GetWindow().MsaaSamples()) << "no samples to throw away";
    }
    Frame(-200.0f, 0.0f, 18.0f);
    auto grab = [&](Engine::QualityLevel level, const std::string& name) {
        app->Quality().level = level;
        return Grab(name, true, 3);
    };
    const Picture msaa = grab(Engine::QualityLevel::High, "edges_msaa");
    EXPECT_FALSE(gl->SmoothsEdges());
    EXPECT_GE(std::max(app->GetWindow().MsaaSamples(), gl->OffscreenSamples()), 4) << "high quality has four samples";
    const Picture smoothed = grab(Engine::QualityLevel::Medium, "edges_smoothed");
    EXPECT_TRUE(gl->SmoothsEdges());
    const Comparison c = Compare(msaa, smoothed, "edges_difference");
    WriteCloseUp(msaa, smoothed, c.x + 8, c.y + 8, "edges_closeup");
    std::printf("edges: mean channel difference %.3f, largest 16x16 block %.2f\n", c.mean, c.largest);
    RecordProperty("edges_mean", std::to_string(c.mean));
    RecordProperty("edges_largestBlock", std::to_string(c.largest));
    // From the pictures looked at: the worst block holds reeds thinner than a pixel, which break
    // into dashes without samples (mean 0.6, block 14 on this view).
    EXPECT_LT(c.mean, 1.2);
    EXPECT_LT(c.largest, 24.0);
}

} // namespace
} // namespace Mavowing::Flight

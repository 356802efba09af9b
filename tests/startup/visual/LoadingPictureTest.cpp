// The loading screen drawn on real GL at two screen shapes, 16:9 and 19.5:9, written as PNG files
// into the build folder (tests/startup/visual/) for a person to open, and checked for what a
// person sees: the painted sky above, green hills below, the warm emblem in its place, the dark
// progress bar and the dark caption above it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/render/GlRenderBackend.h"
#include "startup/FlightLoading.h"

namespace Mavowing::Flight {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    float r, g, b;
};

class LoadingPicture : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LoadingPicture, ShowsTheValleyEmblemBarAndCaption) {
    const auto [width, height] = GetParam();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char pattern[] = "/tmp/mavowing-loading-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    setenv("MAVOWING_HOME", pattern, 1);
    Engine::AppConfig config;
    config.makeRenderer = [] { return std::make_unique<Engine::GlRenderBackend>(); };
    auto app = std::make_unique<Engine::Application>(
        Engine::CommandLine::Parse(std::vector<std::string>{"--size", std::to_string(width) + "x" + std::to_string(height)}),
        config);
    ASSERT_TRUE(app->Init());
    ASSERT_STREQ("gl", app->Renderer().Name()) << "the GL renderer did not start";
    Engine::Assets assets;
    assets.SetDirectory(MAVOWING_ASSET_DIR);
    BuildLoadingScene(app->CurrentScene(), assets);
    ASSERT_TRUE(app->Frame());

    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(app->Renderer().ReadPixels(rgba, w, h));
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    const std::string dir = std::string(MAVOWING_BINARY_DIR) + "/tests/startup/visual";
    fs::create_directories(dir);
    const std::string name = width * 9 == height * 16 ? "loading_16x9" : "loading_19.5x9";
    EXPECT_TRUE(app->WriteScreenshot(dir + "/" + name + ".png"));

    auto at = [&](float u, float v) { // mean colour of a 9 x 9 patch, rows from the top
        Rgb sum{0, 0, 0};
        const int cx = int(u * w), cy = int(v * h);
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x) {
                const std::uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
                sum = {sum.r + p[0] / 255.0f / 81, sum.g + p[1] / 255.0f / 81, sum.b + p[2] / 255.0f / 81};
            }
        return sum;
    };
    const FlightLoading::Geometry g = FlightLoading::Layout(float(w), float(h));
    const Rgb sky = at(0.04f, 0.05f), hills = at(0.04f, 0.95f);
    EXPECT_GT(sky.b, sky.r) << "no sky at the top left";
    EXPECT_GT(hills.g, hills.r) << "no green hills at the bottom left";
    EXPECT_GT(hills.g, hills.b);
    // The emblem's wash is warm (gold to coral) just inside its rim, left of the glider.
    const Rgb emblem = at((g.logo.x + 0.2f * g.logo.width) / w, (g.logo.y + 0.55f * g.logo.height) / h);
    EXPECT_GT(emblem.r, 0.8f);
    EXPECT_GT(emblem.r, emblem.b + 0.25f);
    // Left and right of the emblem, the painted valley shows through again.
    const Rgb beside = at((g.logo.x - 0.05f * g.logo.width) / w, (g.logo.y + 0.2f * g.logo.height) / h);
    EXPECT_GT(beside.b, beside.r);
    // The bar is dark navy over the picture; the caption has dark ink in its middle.
    const Rgb bar = at(0.5f, (g.bar.y + 4.5f) / h), below = at(0.5f, (g.bar.y + 24.0f) / h);
    EXPECT_LT(bar.r + bar.g + bar.b, 0.5f * (below.r + below.g + below.b));
    int ink = 0;
    for (int y = int(g.text.y); y < int(g.text.y + g.text.height); ++y)
        for (int x = int(0.4f * w); x < int(0.6f * w); ++x) {
            const std::uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
            ink += p[0] + p[1] + p[2] < 200;
        }
    EXPECT_GT(ink, 400) << "the caption is not drawn";
    app.reset();
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LoadingPicture,
                         ::testing::Values(std::pair<int, int>{1920, 1080}, std::pair<int, int>{2340, 1080}));

} // namespace
} // namespace Mavowing::Flight

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/TrailStrip.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TrailRenderer.h"

namespace Mavowing::Engine {
namespace {

struct StraightTrail : ::testing::Test {
    Scene scene{"Trail"};
    TrailRenderer* trail = nullptr;
    void SetUp() override {
        trail = scene.AddTrail(scene.CreateObject("Wing tip"), 16);
        trail->time = 1.0f;
        trail->minVertexDistance = 0.0f;
        trail->widthStart = 2.0f;
        trail->widthEnd = 0.0f;
        trail->colorStart = Color(1.0f, 0.0f, 0.0f, 1.0f);
        trail->colorEnd = Color(0.0f, 0.0f, 1.0f, 0.0f);
        // Along +x, one point each 0.25 s; the head at x = 3 at t = 0.75.
        for (int i = 0; i < 4; ++i) trail->AddPosition({static_cast<float>(i), 0.0f, 0.0f}, 0.25f * i);
    }
};

TEST_F(StraightTrail, RibbonFacesTheEyeWithWidthAndColourByAge) {
    std::vector<RenderVertex> strip;
    const glm::vec3 eye(1.5f, 10.0f, 0.0f); // looking down at the trail
    const int added = AppendTrailStrip(*trail, eye, strip);
    ASSERT_EQ(added, static_cast<int>(strip.size()));
    ASSERT_GE(added, 8);
    ASSERT_EQ(added % 2, 0);

    for (int i = 0; i < added; i += 2) {
        const RenderVertex& a = strip[static_cast<size_t>(i)];
        const RenderVertex& b = strip[static_cast<size_t>(i + 1)];
        const glm::vec3 across = a.position - b.position;
        // Seen from above, the ribbon spreads across the path (z), flat to the eye.
        EXPECT_NEAR(across.x, 0.0f, 1e-4f);
        EXPECT_NEAR(across.y, 0.0f, 1e-4f);
        const float age = a.uv.x;
        EXPECT_NEAR(glm::length(across), trail->WidthAt(age), 1e-4f) << "pair " << i / 2;
        EXPECT_EQ(a.color, ToColor32(trail->ColorAt(age)));
        EXPECT_FLOAT_EQ(a.uv.y, 0.0f);
        EXPECT_FLOAT_EQ(b.uv.y, 1.0f);
    }
    // The oldest pair is the oldest point's age; the last pair is the head: full width, start colour.
    EXPECT_NEAR(strip.front().uv.x, 0.75f, 1e-5f);
    const RenderVertex& head = strip[strip.size() - 2];
    EXPECT_FLOAT_EQ(head.uv.x, 0.0f);
    EXPECT_NEAR(glm::length(head.position - strip.back().position), 2.0f, 1e-4f);
    EXPECT_EQ(head.color, ToColor32(Color(1.0f, 0.0f, 0.0f, 1.0f)));
}

TEST_F(StraightTrail, RibbonTurnsWithTheEye) {
    std::vector<RenderVertex> strip;
    AppendTrailStrip(*trail, glm::vec3(1.5f, 0.0f, -10.0f), strip); // seen from the side
    const glm::vec3 across = strip[2].position - strip[3].position;
    EXPECT_NEAR(across.z, 0.0f, 1e-4f);
    EXPECT_GT(std::fabs(across.y), 0.1f);
}

TEST(TrailStrip, NothingWithFewerThanTwoPoints) {
    Scene scene{"Trail"};
    TrailRenderer* trail = scene.AddTrail(scene.CreateObject("Tip"), 8);
    std::vector<RenderVertex> strip;
    EXPECT_EQ(AppendTrailStrip(*trail, glm::vec3(0, 5, 0), strip), 0);
    trail->AddPosition({0, 0, 0}, 0.0f);
    EXPECT_EQ(AppendTrailStrip(*trail, glm::vec3(0, 5, 0), strip), 0);
    EXPECT_TRUE(strip.empty());
}

} // namespace
} // namespace Mavowing::Engine

#include "valley/RiverReflection.h"

#include <gtest/gtest.h>

#include "engine/scene/FrameStats.h"
#include "engine/scene/Material.h"
#include "engine/scene/NullRenderBackend.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"

using namespace Mavowing;
using Flight::RiverReflection;

namespace {
struct MirrorFixture : ::testing::Test {
    Engine::Scene scene;
    Engine::NullRenderBackend backend;
    Engine::SceneObject* eye = nullptr;
    Engine::Camera* cam = nullptr;
    std::shared_ptr<Engine::Material> river = std::make_shared<Engine::Material>(nullptr);

    void SetUp() override {
        scene.backend = &backend;
        eye = scene.CreateObject("Chase camera");
        cam = scene.AddCamera(eye);
        cam->nearClip = 0.32f;
        cam->farClip = 2450;
        eye->SetPosition({10, 50, -20});
        eye->LookAt({10, 0, 80});
    }
    RiverReflection* Attach(bool withRiver, bool mobile = false) {
        auto* r = scene.AddBehaviour<RiverReflection>(eye);
        r->mobile = mobile;
        if (withRiver) r->river = river;
        return r;
    }
};

glm::vec4 Clip(const Engine::Camera& c, const glm::vec3& world) {
    return c.ProjectionMatrix() * c.WorldToCameraMatrix() * glm::vec4(world, 1.0f);
}
} // namespace

TEST_F(MirrorFixture, WithoutARiverMaterialNothingHappensOnAnyFrame) {
    RiverReflection* r = Attach(false);
    for (int frame = 0; frame < 4; ++frame) cam->preRender(*cam);
    EXPECT_EQ(r->mirror, nullptr);
    EXPECT_EQ(r->target, nullptr);
    EXPECT_EQ(scene.Cameras().size(), 1u);
}

TEST_F(MirrorFixture, MirrorStandsBelowTheWaterAndLeavesTheRiverOut) {
    RiverReflection* r = Attach(true);
    cam->cullingMask = 0xffffffffu;
    r->BeforeSourceRenders(0);
    ASSERT_NE(r->mirror, nullptr);
    const glm::vec3 p = r->mirror->Object()->Position();
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, -48.8, 1e-4);
    EXPECT_NEAR(p.z, -20, 1e-4);
    EXPECT_TRUE(r->mirror->Object()->hidden);
    EXPECT_FALSE(r->mirror->enabled);
    EXPECT_FALSE(r->mirror->allowMsaa);
    EXPECT_EQ(r->mirror->cullingMask & (1u << 4), 0u);
    EXPECT_EQ(r->mirror->cullingMask | (1u << 4), 0xffffffffu);
    EXPECT_FALSE(r->mirror->invertCulling); // restored after the render
    EXPECT_EQ(r->mirror->renderCount, 1u);
    ASSERT_NE(r->target, nullptr);
    EXPECT_EQ(r->target->Width(), 640);
    EXPECT_EQ(r->target->Height(), 360);
    EXPECT_EQ(r->target->name, "River reflection");
    ASSERT_NE(river->Find(Engine::PropertyId("_Mirror")), nullptr);
    EXPECT_EQ(river->Find(Engine::PropertyId("_Mirror"))->renderTexture, r->target);
}

TEST_F(MirrorFixture, ObliquePlaneClipsWhatLiesUnderTheWater) {
    RiverReflection* r = Attach(true);
    r->BeforeSourceRenders(0);
    // A point above the water, in front of the camera, is inside the mirror's depth range; the same
    // spot under the water lies behind the oblique near plane.
    glm::vec4 above = Clip(*r->mirror, {10, 5, 60});
    glm::vec4 below = Clip(*r->mirror, {10, 0.3f, 60});
    EXPECT_GE(above.z, -above.w);
    EXPECT_LE(above.z, above.w);
    EXPECT_LT(below.z, -below.w);
    // The mirror image of a point above the water lands where the source camera sees its reflection.
    glm::vec4 viaMirror = Clip(*r->mirror, {10, 5, 60});
    glm::vec4 reflected = Clip(*cam, {10, 2 * 0.6f - 5, 60});
    EXPECT_NEAR(viaMirror.x / viaMirror.w, reflected.x / reflected.w, 1e-4);
    EXPECT_NEAR(viaMirror.y / viaMirror.w, reflected.y / reflected.w, 1e-4);
}

TEST_F(MirrorFixture, PhoneTextureFollowsTheAspectAndRefreshesEveryThirdFrame) {
    EXPECT_EQ(RiverReflection::TextureSize(true, 16.0f / 9.0f), glm::ivec2(256, 144));
    EXPECT_EQ(RiverReflection::TextureSize(true, 2.0f), glm::ivec2(256, 128));
    EXPECT_EQ(RiverReflection::TextureSize(false, 2.0f), glm::ivec2(640, 360));

    RiverReflection* r = Attach(true, true);
    for (long long frame = 1; frame <= 7; ++frame) r->BeforeSourceRenders(frame);
    // Frame 1 makes the mirror and renders; afterwards only frames 3 and 6 render.
    EXPECT_EQ(r->mirror->renderCount, 3u);
}

TEST_F(MirrorFixture, TheSourceCameraRendersTheMirrorFirst) {
    RiverReflection* r = Attach(true);
    Engine::FrameStats stats;
    backend.RenderFrame(scene, nullptr, stats);
    ASSERT_NE(r->mirror, nullptr);
    EXPECT_EQ(r->mirror->renderCount, 1u);
    EXPECT_EQ(cam->renderCount, 1u);
    // Destroying the camera's object takes the reflection camera and its texture with it.
    std::shared_ptr<Engine::RenderTexture> texture = r->target;
    scene.Destroy(eye);
    scene.FlushDestroyed();
    EXPECT_TRUE(texture->Released());
    EXPECT_TRUE(scene.Cameras().empty());
}

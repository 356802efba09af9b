#include "valley/RiverReflection.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/scene/FrameStats.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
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
        // A stretch of river on its own layer, at the water, ahead of the camera.
        riverObject = scene.CreateObject("Alpine river");
        riverObject->layer = 4;
        riverObject->SetPosition({10, RiverReflection::WaterY, 60});
        Engine::MeshRenderer* water = scene.AddMeshRenderer(riverObject);
        water->mesh = Engine::BuiltinMesh::Plane(40.0f);
        water->SetMaterial(river);
    }
    Engine::SceneObject* riverObject = nullptr;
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
    // The mirror image of a point above the water lands in the texture where the source camera
    // sees its reflection on screen, though the mirror draws only the river's part of the texture.
    const glm::vec4 rect = r->mirror->viewportRect;
    EXPECT_LT(rect.z * rect.w, 0.9f) << "the river covers only part of the screen";
    for (const glm::vec3 point : {glm::vec3(10, 5, 60), glm::vec3(22, 9, 70), glm::vec3(-3, 2, 48)}) {
        const glm::vec4 viaMirror = Clip(*r->mirror, point);
        const glm::vec4 reflected = Clip(*cam, {point.x, 2 * 0.6f - point.y, point.z});
        const glm::vec2 texel = glm::vec2(rect) + (glm::vec2(viaMirror) / viaMirror.w * 0.5f + 0.5f) * glm::vec2(rect.z, rect.w);
        const glm::vec2 screen = glm::vec2(reflected) / reflected.w * 0.5f + 0.5f;
        EXPECT_NEAR(texel.x, screen.x, 1e-4);
        EXPECT_NEAR(texel.y, screen.y, 1e-4);
    }
}

// The mirror's part holds the whole river as the source sees it, with room for the ripples; with
// no river in view the mirror does not render, and a phone always renders the whole texture.
TEST_F(MirrorFixture, MirrorDrawsOnlyWhereTheRiverIs) {
    RiverReflection* r = Attach(true);
    r->BeforeSourceRenders(0);
    const glm::vec4 rect = r->mirror->viewportRect;
    const glm::mat4 toClip = cam->ViewProjectionMatrix();
    const glm::vec4 river = RiverReflection::ScreenRect(toClip, riverObject->meshRenderer->WorldBounds());
    ASSERT_LT(river.x, river.z);
    EXPECT_LE(rect.x, river.x - RiverReflection::RipplePad + 1e-3f);
    EXPECT_LE(rect.y, river.y - RiverReflection::RipplePad + 1e-3f);
    EXPECT_GE(rect.x + rect.z, std::min(river.z + RiverReflection::RipplePad, 1.0f) - 1e-3f);
    EXPECT_GE(rect.y + rect.w, std::min(river.w + RiverReflection::RipplePad, 1.0f) - 1e-3f);
    EXPECT_EQ(r->mirror->renderCount, 1u);

    riverObject->SetPosition({10, RiverReflection::WaterY, -300}); // behind the camera
    r->BeforeSourceRenders(1);
    EXPECT_EQ(r->mirror->renderCount, 1u) << "nothing to reflect in";

    r->mobile = true;
    r->BeforeSourceRenders(3);
    EXPECT_EQ(r->mirror->renderCount, 2u);
    EXPECT_EQ(r->mirror->viewportRect, glm::vec4(0, 0, 1, 1));
}

// A box's screen part: clipped to the screen, cut where it passes behind the camera, empty when
// it lies wholly behind.
TEST(RiverScreenRect, ClipsToTheScreenAndTheCamerasFront) {
    const glm::mat4 toClip = glm::mat4(1.0f); // clip = world: the screen is x, y in -1..1 with w = 1
    const glm::vec4 inside = RiverReflection::ScreenRect(toClip, Engine::Bounds{{0.5f, 0, 0}, {0.25f, 0.5f, 0.1f}});
    EXPECT_NEAR(inside.x, 0.625f, 1e-5);
    EXPECT_NEAR(inside.z, 0.875f, 1e-5);
    EXPECT_NEAR(inside.y, 0.25f, 1e-5);
    EXPECT_NEAR(inside.w, 0.75f, 1e-5);
    const glm::vec4 wide = RiverReflection::ScreenRect(toClip, Engine::Bounds{{0, 0, 0}, {5, 5, 1}});
    EXPECT_EQ(wide, glm::vec4(0, 0, 1, 1));

    // A real perspective: a box reaching from in front of the camera to behind it.
    const glm::mat4 perspective = glm::perspective(glm::radians(60.0f), 1.0f, 0.3f, 100.0f);
    const glm::vec4 across = RiverReflection::ScreenRect(perspective, Engine::Bounds{{0, -2, 0}, {1, 0.01f, 20}});
    EXPECT_LT(across.x, across.z);
    EXPECT_LT(across.w, 0.5f) << "a floor below the eye shows only below the middle";
    const glm::vec4 behind = RiverReflection::ScreenRect(perspective, Engine::Bounds{{0, -2, 30}, {1, 0.01f, 5}});
    EXPECT_GE(behind.x, behind.z);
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

// The null renderer with a render scale of its own, as the GL one reports it.
struct ScaledBackend final : Engine::RenderBackend {
    Engine::NullRenderBackend inner;
    float scale = 1.0f;
    bool Init(const Engine::RenderInit& init) override { return inner.Init(init); }
    void ApplyQuality(const Engine::QualitySettings& q) override { inner.ApplyQuality(q); }
    void Resize(int w, int h) override { inner.Resize(w, h); }
    void RenderFrame(Engine::Scene& s, const Engine::GuiSubmission* gui, Engine::FrameStats& stats) override {
        inner.RenderFrame(s, gui, stats);
    }
    bool RenderCamera(Engine::Camera& c, Engine::Scene& s) override { return inner.RenderCamera(c, s); }
    bool ReadPixels(std::vector<std::uint8_t>& rgba, int& w, int& h) override { return inner.ReadPixels(rgba, w, h); }
    float RenderScale() const override { return scale; }
    int TargetRefreshInterval() const override { return refresh; }
    const char* Name() const override { return "scaled"; }
    int refresh = 1;
};

// A renderer that gave up detail asks for the mirror every other (or third) frame; phones keep
// their own third frame when the renderer asks for less.
TEST_F(MirrorFixture, RefreshesAsSeldomAsTheRendererAsks) {
    struct Case {
        bool mobile;
        int refresh;
        unsigned renders; // over frames 1 to 12; frame 1 makes the mirror and renders
    } cases[] = {{false, 1, 12}, {false, 2, 7}, {false, 3, 5}, {true, 1, 5}, {true, 2, 5}};
    for (const Case& c : cases) {
        ScaledBackend scaled;
        scaled.refresh = c.refresh;
        scene.backend = &scaled;
        RiverReflection* r = Attach(true, c.mobile);
        for (long long frame = 1; frame <= 12; ++frame) r->BeforeSourceRenders(frame);
        EXPECT_EQ(r->mirror->renderCount, c.renders) << (c.mobile ? "phone" : "desktop") << ", every " << c.refresh;
        r->OnDestroy();
        scene.backend = &backend;
    }
}

TEST_F(MirrorFixture, TheTextureFollowsTheRenderScaleAndTheLevelsStartCoarser) {
    EXPECT_EQ(RiverReflection::TextureSize(false, 2.0f, 0.5f), glm::ivec2(320, 180));
    EXPECT_EQ(RiverReflection::TextureSize(true, 16.0f / 9.0f, 0.75f), glm::ivec2(192, 108));
    ScaledBackend scaled;
    scene.backend = &scaled;
    RiverReflection* r = Attach(true);
    r->BeforeSourceRenders(1);
    ASSERT_NE(r->target, nullptr);
    EXPECT_EQ(glm::ivec2(r->target->Width(), r->target->Height()), glm::ivec2(640, 360));
    const std::uint64_t version = r->target->Version();
    scaled.scale = 0.5f;
    r->BeforeSourceRenders(2);
    EXPECT_EQ(glm::ivec2(r->target->Width(), r->target->Height()), glm::ivec2(320, 180));
    EXPECT_NE(version, r->target->Version()) << "the renderer makes the target again at its new size";
    const std::uint64_t resized = r->target->Version();
    r->BeforeSourceRenders(3);
    EXPECT_EQ(resized, r->target->Version()) << "and only when the scale steps";
    EXPECT_GT(r->mirror->lodBias, 1.0f);
    EXPECT_GE(r->mirror->finestLod, 0);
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

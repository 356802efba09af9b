// Camera conversions, the oblique near plane and frustum tests.

#include <cmath>

#include <gtest/gtest.h>

#include "engine/scene/NullRenderBackend.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Material.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"

using namespace Mavowing::Engine;

namespace {

void ExpectVec(const glm::vec3& e, const glm::vec3& a, float tol = 1e-3f) {
    EXPECT_NEAR(e.x, a.x, tol);
    EXPECT_NEAR(e.y, a.y, tol);
    EXPECT_NEAR(e.z, a.z, tol);
}

struct CameraFixture : ::testing::Test {
    Scene scene;
    SceneObject* object = scene.CreateObject("Camera");
    Camera* camera = scene.AddCamera(object);
    void SetUp() override {
        scene.screenWidth = 800;
        scene.screenHeight = 400;
        camera->fieldOfView = 60;
        camera->nearClip = 0.5f;
        camera->farClip = 500;
    }
};

TEST_F(CameraFixture, ScreenAxesFollowTheWorldFrame) {
    // At the origin looking along +z: x right, y up on screen, z the distance ahead.
    ExpectVec({0.5f, 0.5f, 10}, camera->WorldToViewportPoint({0, 0, 10}));
    glm::vec3 right = camera->WorldToViewportPoint({1, 0, 10});
    glm::vec3 up = camera->WorldToViewportPoint({0, 1, 10});
    EXPECT_GT(right.x, 0.5f);
    EXPECT_NEAR(right.y, 0.5f, 1e-5f);
    EXPECT_GT(up.y, 0.5f);
    // The top edge of the view at distance d is d * tan(fov / 2) above the axis.
    float top = 10 * std::tan(glm::radians(30.0f));
    EXPECT_NEAR(1.0f, camera->WorldToViewportPoint({0, top, 10}).y, 1e-4f);
    EXPECT_NEAR(1.0f, camera->WorldToViewportPoint({top * 2, 0, 10}).x, 1e-4f); // aspect 2
    ExpectVec({800, 400, 10}, camera->WorldToScreenPoint({top * 2, top, 10}));
}

TEST_F(CameraFixture, ConversionsRoundTripForATurnedCamera) {
    object->SetPosition({30, 12, -7});
    object->SetRotation(Transform::Euler(-15, 120, 8));
    const glm::vec3 points[] = {{35, 11, -9}, {60, 30, -20}, {31, 12.5f, -6.9f}, {45, -3, -40}};
    for (const glm::vec3& p : points) {
        glm::vec3 v = camera->WorldToViewportPoint(p);
        if (v.z <= camera->nearClip) continue;
        ExpectVec(p, camera->ViewportToWorldPoint(v));
        glm::vec3 s = camera->WorldToScreenPoint(p);
        ExpectVec(p, camera->ScreenToWorldPoint(s));
        ExpectVec(v, camera->ScreenToViewportPoint(s));
        // The ray through the point's viewport position passes through the point.
        Ray ray = camera->ViewportPointToRay(v);
        glm::vec3 toPoint = p - ray.origin;
        ExpectVec(glm::normalize(toPoint), ray.direction);
        Ray screenRay = camera->ScreenPointToRay(s);
        ExpectVec(ray.direction, screenRay.direction);
    }
    // The viewport depth is measured along the camera's forward axis.
    glm::vec3 ahead = object->Position() + object->Forward() * 25.0f;
    EXPECT_NEAR(25.0f, camera->WorldToViewportPoint(ahead).z, 1e-3f);
    ExpectVec(ahead, camera->ViewportToWorldPoint({0.5f, 0.5f, 25}));
}

TEST_F(CameraFixture, RenderTargetSetsPixelSizeAndAspect) {
    camera->targetTexture = std::make_shared<RenderTexture>(640, 160);
    EXPECT_EQ(640, camera->PixelWidth());
    EXPECT_FLOAT_EQ(4.0f, camera->Aspect());
    ExpectVec({320, 80, 10}, camera->WorldToScreenPoint({0, 0, 10}));
    camera->aspect = 1.5f;
    EXPECT_FLOAT_EQ(1.5f, camera->Aspect());
}

// A mirror camera below the water: the oblique projection clips everything under the plane.
TEST_F(CameraFixture, ObliqueNearPlaneClipsBelowThePlane) {
    object->SetPosition({0, -20, -30});
    object->SetRotation(Transform::LookRotation({0, 0.5f, 1}));
    const float waterY = 0.68f;
    glm::mat4 view = camera->WorldToCameraMatrix();
    glm::vec3 n = glm::normalize(glm::vec3(view * glm::vec4(0, 1, 0, 0)));
    glm::vec3 q = glm::vec3(view * glm::vec4(0, waterY, 0, 1));
    glm::vec4 plane(n, -glm::dot(q, n));
    glm::mat4 oblique = camera->CalculateObliqueMatrix(plane);
    glm::mat4 normal = camera->ProjectionMatrix();

    auto clip = [&](const glm::mat4& proj, const glm::vec3& world) { return proj * view * glm::vec4(world, 1.0f); };
    auto inside = [](const glm::vec4& c) {
        return c.w > 0 && std::fabs(c.x) <= c.w && std::fabs(c.y) <= c.w && c.z >= -c.w && c.z <= c.w;
    };
    struct Case {
        glm::vec3 world;
        bool kept;
    } cases[] = {
        {{0, 5, 40}, true},    // above the water, ahead
        {{2, 1.5f, 20}, true}, // just above
        {{0, -5, 20}, false},  // under the water, inside the ordinary frustum
        {{1, -1, 35}, false},
        {{0, 0.3f, 25}, false}, // just under
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(inside(clip(normal, c.world))) << "the ordinary frustum holds the case";
        EXPECT_EQ(c.kept, inside(clip(oblique, c.world))) << c.world.y;
        if (c.kept) {
            // The picture does not move: only depth changes.
            glm::vec4 a = clip(normal, c.world), b = clip(oblique, c.world);
            EXPECT_NEAR(a.x / a.w, b.x / b.w, 1e-4f);
            EXPECT_NEAR(a.y / a.w, b.y / b.w, 1e-4f);
        }
    }
    camera->SetProjectionMatrix(oblique);
    EXPECT_TRUE(camera->HasCustomProjection());
    EXPECT_EQ(oblique, camera->ProjectionMatrix());
    camera->ResetProjectionMatrix();
    EXPECT_EQ(normal, camera->ProjectionMatrix());
}

TEST_F(CameraFixture, CustomViewMatrixReplacesThePose) {
    object->SetPosition({0, 50, 0});
    // The reflection in y = 0.6 of a camera at (10, 50, -20) puts the eye at (10, -48.8, -20).
    glm::mat4 reflect(1.0f);
    reflect[1][1] = -1.0f;
    reflect[3][1] = 1.2f;
    object->SetPosition({10, 50, -20});
    glm::mat4 mirrored = camera->WorldToCameraMatrix() * reflect;
    camera->SetWorldToCameraMatrix(mirrored);
    glm::vec3 eye = glm::vec3(glm::inverse(camera->WorldToCameraMatrix())[3]);
    ExpectVec({10, -48.8f, -20}, eye);
    camera->ResetWorldToCameraMatrix();
    ExpectVec({10, 50, -20}, glm::vec3(glm::inverse(camera->WorldToCameraMatrix())[3]));
}

TEST_F(CameraFixture, FrustumSeesWhatIsAhead) {
    EXPECT_TRUE(camera->SeesBounds({{0, 0, 20}, {1, 1, 1}}));
    EXPECT_FALSE(camera->SeesBounds({{0, 0, -20}, {1, 1, 1}}));   // behind
    EXPECT_FALSE(camera->SeesBounds({{0, 0, 900}, {1, 1, 1}}));   // past the far plane
    EXPECT_FALSE(camera->SeesBounds({{200, 0, 20}, {1, 1, 1}}));  // far to the right
    EXPECT_TRUE(camera->SeesBounds({{0, 0, 0}, {5, 5, 5}}));      // around the eye
}

TEST(NullRendererTest, WalksCamerasHooksAndCulling) {
    Scene scene;
    NullRenderBackend backend;
    ASSERT_TRUE(backend.Init({}));
    scene.backend = &backend;

    SceneObject* camObject = scene.CreateObject("Main");
    Camera* main = scene.AddCamera(camObject);
    main->cullingMask = ~(1u << 4);
    SceneObject* mirrorObject = scene.CreateObject("Mirror");
    Camera* mirror = scene.AddCamera(mirrorObject);
    mirror->enabled = false; // renders only on request
    int hookCalls = 0;
    main->preRender = [&](Camera&) {
        ++hookCalls;
        EXPECT_TRUE(mirror->RenderNow());
    };

    auto material = std::make_shared<Material>(std::make_shared<Shader>());
    auto addBox = [&](const char* name, glm::vec3 at, int layer) {
        SceneObject* o = scene.CreateObject(name);
        o->SetPosition(at);
        o->layer = layer;
        MeshRenderer* r = scene.AddMeshRenderer(o);
        r->mesh = BuiltinMesh::Box();
        r->SetMaterial(material);
        return r;
    };
    addBox("ahead", {0, 0, 10}, 0);
    addBox("behind", {0, 0, -10}, 0);
    addBox("river", {0, 0, 12}, 4);

    FrameStats stats;
    backend.RenderFrame(scene, nullptr, stats);
    EXPECT_EQ(1, hookCalls);
    EXPECT_EQ(1u, mirror->renderCount);
    EXPECT_EQ(1u, main->renderCount);
    EXPECT_EQ(2, stats.camerasRendered);
    // Main: the box ahead (the river layer is masked out, the box behind is culled).
    // Mirror (at the origin too, all layers): the box ahead and the river box.
    EXPECT_EQ(3, stats.drawCalls);
    EXPECT_EQ(36, stats.triangles);
    EXPECT_EQ(2, stats.renderersCulled);
}

} // namespace

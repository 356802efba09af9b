/*
 * Checks which boxes a view frustum keeps, with planes taken from a combined projection and view
 * matrix. The fixture supplies a camera, and its tests set the turn or projection before asking
 * for planes; the last test builds a light's orthographic matrix directly instead. Boxes are a
 * centre and half-sizes, so extents of 1 span 2 units.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/Frustum.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Scene.h"

namespace Mavowing::Engine {
namespace {

// A camera at the origin looking along +z (the world's forward), 60 degrees, 16:9, 0.3 to 100.
struct ForwardCamera : ::testing::Test {
    Scene scene{"Frustum"};
    Camera* camera = nullptr;
    void SetUp() override {
        scene.screenWidth = 1280;
        scene.screenHeight = 720;
        camera = scene.AddCamera(scene.CreateObject("Camera"));
        camera->fieldOfView = 60.0f;
        camera->nearClip = 0.3f;
        camera->farClip = 100.0f;
    }
    // Reads the camera's matrix at the time of the call, so set pose and projection first.
    Frustum Planes() const { return Frustum::FromMatrix(camera->ViewProjectionMatrix()); }
};

TEST_F(ForwardCamera, KeepsBoxesInViewAndDropsThoseOutsideEachPlane) {
    // The right-edge rows bracket the limit. The view's half-width at depth z is z * tan(30°) *
    // 16/9, about 11.3 at the box's far face, z = 11. The box at 10.8 starts at x = 9.8 and is
    // kept; the one at 12.6 starts at 11.6 and is dropped.
    struct Case {
        const char* what;
        glm::vec3 center;
        glm::vec3 extents;
        bool seen;
    } cases[] = {
        {"ahead", {0, 0, 10}, {1, 1, 1}, true},
        {"behind the camera", {0, 0, -10}, {1, 1, 1}, false},
        {"beyond the far plane", {0, 0, 120}, {1, 1, 1}, false},
        {"straddling the far plane", {0, 0, 100}, {1, 1, 1}, true},
        {"far to the right", {60, 0, 10}, {1, 1, 1}, false},
        {"far to the left", {-60, 0, 10}, {1, 1, 1}, false},
        {"above the top", {0, 40, 10}, {1, 1, 1}, false},
        {"below the bottom", {0, -40, 10}, {1, 1, 1}, false},
        {"across the right edge", {10.8f, 0, 10}, {1, 1, 1}, true},
        {"just past the right edge", {12.6f, 0, 10}, {1, 1, 1}, false},
        {"around the camera", {0, 0, 0}, {2, 2, 2}, true},
    };
    const Frustum f = Planes();
    for (const Case& c : cases) EXPECT_EQ(f.Intersects(Bounds{c.center, c.extents}), c.seen) << c.what;
}

TEST_F(ForwardCamera, TurnedCameraCullsByItsOwnView) {
    camera->Object()->SetEulerAngles({0.0f, 90.0f, 0.0f}); // now looking along +x
    const Frustum f = Planes();
    EXPECT_TRUE(f.Intersects(Bounds{{10, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE(f.Intersects(Bounds{{0, 0, 10}, {1, 1, 1}}));
}

// A mirror's oblique near plane: what lies below the water (y = 0.6) is not drawn, so renderers
// entirely below it are culled while those above stay.
TEST_F(ForwardCamera, ObliqueNearPlaneCullsWhatLiesBelowTheWater) {
    camera->Object()->SetPosition({0.0f, 5.0f, 0.0f});
    camera->Object()->SetEulerAngles({20.0f, 0.0f, 0.0f}); // tipped down toward the water
    const glm::mat4 view = camera->WorldToCameraMatrix();
    // The normal is a direction (w = 0), so the camera's position does not shift it; the point q
    // on the water needs w = 1.
    const glm::vec3 n = glm::normalize(glm::vec3(view * glm::vec4(0, 1, 0, 0)));
    const glm::vec3 q = glm::vec3(view * glm::vec4(0, 0.6f, 0, 1));
    camera->SetProjectionMatrix(camera->CalculateObliqueMatrix(glm::vec4(n, -glm::dot(q, n))));
    const Frustum f = Planes();
    // The ordinary view would hold this box, but it spans y from -3 to -1, so the oblique plane
    // must drop it.
    EXPECT_FALSE(f.Intersects(Bounds{{0, -2, 20}, {1, 1, 1}})) << "a box under the water";
    EXPECT_TRUE(f.Intersects(Bounds{{0, 2, 20}, {1, 1, 1}})) << "a box above the water";
}

TEST(Frustum, OrthographicShadowVolumeHasSixPlanes) {
    // From y = 30 a depth of 50 reaches down to y = -20. Up is +z because +y would be parallel to
    // the view direction.
    const glm::mat4 clip = glm::ortho(-10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 50.0f) *
                           glm::lookAt(glm::vec3(0, 30, 0), glm::vec3(0), glm::vec3(0, 0, 1));
    const Frustum f = Frustum::FromMatrix(clip);
    EXPECT_TRUE(f.Intersects(Bounds{{0, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE(f.Intersects(Bounds{{15, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE(f.Intersects(Bounds{{0, -30, 0}, {1, 1, 1}})) << "beyond the far plane";
    EXPECT_FALSE(f.Intersects(Bounds{{0, 35, 0}, {1, 1, 1}})) << "behind the light";
}

} // namespace
} // namespace Mavowing::Engine

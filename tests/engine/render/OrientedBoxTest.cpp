// The sun's shadow volume as a turned box: long boxes across its corner are rejected (the plane
// test lets them through), boxes that overlap it are kept.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/Frustum.h"
#include "engine/render/OrientedBox.h"

using namespace Mavowing::Engine;

namespace {

// An orthographic volume 20 x 20 x 40 centred on the origin, looking along a diagonal in x-z.
glm::mat4 TurnedVolume() {
    const glm::vec3 dir = glm::normalize(glm::vec3(1, 0, 1));
    const glm::mat4 view = glm::lookAt(-dir * 20.0f, glm::vec3(0.0f), glm::vec3(0, 1, 0));
    return glm::ortho(-10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 40.0f) * view;
}

TEST(OrientedBoxTest, FromAnOrthographicVolume) {
    const OrientedBox box = OrientedBox::FromOrthographic(TurnedVolume());
    EXPECT_NEAR(0.0f, glm::length(box.center), 1e-4f);
    EXPECT_NEAR(10.0f, glm::length(box.halfAxes[0]), 1e-4f);
    EXPECT_NEAR(10.0f, glm::length(box.halfAxes[1]), 1e-4f);
    EXPECT_NEAR(20.0f, glm::length(box.halfAxes[2]), 1e-4f);
    EXPECT_NEAR(0.0f, glm::dot(box.halfAxes[0], box.halfAxes[2]), 1e-3f);
}

TEST(OrientedBoxTest, KeepsOnlyBoxesThatOverlap) {
    const glm::mat4 clip = TurnedVolume();
    const OrientedBox volume = OrientedBox::FromOrthographic(clip);
    const Frustum planes = Frustum::FromMatrix(clip);
    struct Case {
        const char* what;
        Bounds box;
        bool overlaps;
    } cases[] = {
        {"at the centre", {{0, 0, 0}, {1, 1, 1}}, true},
        {"a long strip through the middle", {{0, 0, 0}, {3000, 50, 5}}, true},
        {"touching a face from outside", {{0, 11, 0}, {1, 1, 1}}, true},
        {"just above the top", {{0, 11.5f, 0}, {1, 1, 1}}, false},
        // A strip thousands of units wide beside the volume's corner: no plane has it wholly
        // outside, yet it never meets the volume.
        {"a long strip across the corner", {{0, 0, 60}, {3000, 50, 5}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.overlaps, volume.Intersects(c.box)) << c.what;
    EXPECT_TRUE(planes.Intersects(cases[4].box)) << "the plane test is expected to be loose here";
}

} // namespace

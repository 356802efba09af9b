// Trails: points kept by distance, aged out by lifetime, a fixed ring.

#include <gtest/gtest.h>

#include "engine/scene/Scene.h"

using namespace Mavowing::Engine;

namespace {

struct TrailFixture : ::testing::Test {
    Scene scene;
    SceneObject* wing = scene.CreateObject("wing");
    TrailRenderer* trail = scene.AddTrail(wing, 8);
    void SetUp() override {
        trail->time = 1.0f;
        trail->minVertexDistance = 0.5f;
    }
    void MoveAndRecord(glm::vec3 at, float now) {
        wing->SetPosition(at);
        scene.RecordTrails(now);
    }
};

TEST_F(TrailFixture, KeepsAPointOnlyAfterTheMinimumDistance) {
    MoveAndRecord({0, 0, 0}, 0.0f);
    MoveAndRecord({0, 0, 0.2f}, 0.1f); // too close: only the head moves
    MoveAndRecord({0, 0, 0.4f}, 0.2f);
    EXPECT_EQ(1, trail->PointCount());
    EXPECT_EQ(glm::vec3(0, 0, 0.4f), trail->Head());
    MoveAndRecord({0, 0, 0.6f}, 0.3f); // 0.6 from the last kept point
    ASSERT_EQ(2, trail->PointCount());
    EXPECT_EQ(glm::vec3(0, 0, 0), trail->GetPoint(0).position);
    EXPECT_EQ(glm::vec3(0, 0, 0.6f), trail->GetPoint(1).position);
    EXPECT_FLOAT_EQ(0.3f, trail->GetPoint(1).time);
}

TEST_F(TrailFixture, PointsAgeOutAfterTheLifetime) {
    for (int i = 0; i < 5; ++i) MoveAndRecord({float(i), 0, 0}, 0.25f * float(i)); // points at t = 0 .. 1
    EXPECT_EQ(5, trail->PointCount());
    MoveAndRecord({5, 0, 0}, 1.3f); // t = 0 and 0.25 are older than 1 s
    ASSERT_EQ(4, trail->PointCount());
    EXPECT_FLOAT_EQ(0.5f, trail->GetPoint(0).time);
    // Not emitting: nothing new, the rest still ages out, and the head is gone.
    trail->emitting = false;
    MoveAndRecord({9, 0, 0}, 1.6f);
    EXPECT_EQ(3, trail->PointCount());
    EXPECT_FALSE(trail->HasHead());
    MoveAndRecord({10, 0, 0}, 3.0f);
    EXPECT_EQ(0, trail->PointCount());
}

TEST_F(TrailFixture, FullRingDropsTheOldestAndClearEmpties) {
    for (int i = 0; i < 12; ++i) MoveAndRecord({float(i), 0, 0}, 0.01f * float(i));
    ASSERT_EQ(8, trail->PointCount());
    EXPECT_EQ(glm::vec3(4, 0, 0), trail->GetPoint(0).position);
    EXPECT_EQ(glm::vec3(11, 0, 0), trail->GetPoint(7).position);
    trail->Clear();
    EXPECT_EQ(0, trail->PointCount());
    EXPECT_FALSE(trail->HasHead());
    // An inactive object records nothing.
    wing->SetActive(false);
    MoveAndRecord({20, 0, 0}, 1.0f);
    EXPECT_EQ(0, trail->PointCount());
}

TEST_F(TrailFixture, WidthAndColourRunFromStartToEnd) {
    trail->widthStart = 2.0f;
    trail->widthEnd = 0.0f;
    trail->colorStart = {1, 1, 1, 1};
    trail->colorEnd = {1, 1, 1, 0};
    EXPECT_FLOAT_EQ(1.0f, trail->WidthAt(0.5f));
    EXPECT_FLOAT_EQ(0.25f, trail->ColorAt(0.75f).a);
}

} // namespace

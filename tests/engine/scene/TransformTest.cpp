// The world frame: Euler order, hierarchy, point and direction transforms, look rotations.

#include <cmath>

#include <gtest/gtest.h>

#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"

using namespace Mavowing::Engine;

namespace {

constexpr float Tol = 1e-4f;

void ExpectVec(const glm::vec3& expected, const glm::vec3& actual, float tol = Tol) {
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

// The same rotation up to the quaternion's sign.
void ExpectSameRotation(const glm::quat& a, const glm::quat& b) {
    EXPECT_NEAR(std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f, 1e-4f);
}

float Rad(float deg) { return deg * 3.14159265f / 180.0f; }

TEST(EulerTest, AppliesRollThenPitchThenYaw) {
    const glm::quat yaw = Transform::AngleAxis(40, {0, 1, 0});
    const glm::quat pitch = Transform::AngleAxis(25, {1, 0, 0});
    const glm::quat roll = Transform::AngleAxis(70, {0, 0, 1});
    ExpectSameRotation(yaw * pitch * roll, Transform::Euler(25, 40, 70));

    // Roll 90 lifts the right wing to +y; yaw then turns about that same axis and leaves it there.
    // Any other order would leave the right wing somewhere else.
    ExpectVec({0, 1, 0}, Transform::Euler(0, 90, 90) * Transform::Right);
    // The x angle after roll: roll 90 carries +x to +y, then x 90 turns +y to +z.
    ExpectVec({0, 0, 1}, Transform::Euler(90, 0, 90) * Transform::Right);
}

TEST(EulerTest, AxesOfTheWorldFrame) {
    struct Case {
        glm::vec3 euler;
        glm::vec3 axis;
        glm::vec3 expected;
    } cases[] = {
        {{0, 0, 0}, Transform::Forward, {0, 0, 1}},
        {{0, 90, 0}, Transform::Forward, {1, 0, 0}},   // yaw 90 looks along +x
        {{0, 180, 0}, Transform::Forward, {0, 0, -1}},
        {{-30, 0, 0}, Transform::Forward, {0, std::sin(Rad(30)), std::cos(Rad(30))}}, // x = -pitch: nose up
        {{30, 0, 0}, Transform::Forward, {0, -std::sin(Rad(30)), std::cos(Rad(30))}},
        {{0, 0, 90}, Transform::Right, {0, 1, 0}},
    };
    for (const Case& c : cases) ExpectVec(c.expected, Transform::Euler(c.euler) * c.axis);
}

TEST(EulerTest, FlightHeadingFormula) {
    // The flight model's direction: Euler(-pitch, yaw, 0) * +z = (cos p sin y, sin p, cos p cos y).
    for (float p : {-60.0f, -10.0f, 0.0f, 35.0f, 80.0f}) {
        for (float y : {0.0f, 45.0f, 135.0f, 270.0f, -20.0f}) {
            glm::vec3 d = Transform::Euler(-p, y, 0) * Transform::Forward;
            ExpectVec({std::cos(Rad(p)) * std::sin(Rad(y)), std::sin(Rad(p)), std::cos(Rad(p)) * std::cos(Rad(y))}, d);
        }
    }
}

TEST(EulerTest, EulerAnglesRoundTrip) {
    const glm::vec3 cases[] = {{10, 20, 30}, {-45, 200, 10}, {80, -100, 170}, {0, 0, 0}, {89, 45, 0}, {-89.5f, 10, 0}};
    for (const glm::vec3& e : cases) {
        glm::quat q = Transform::Euler(e);
        ExpectSameRotation(q, Transform::Euler(Transform::EulerAngles(q)));
        glm::vec3 back = Transform::EulerAngles(q);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
    }
    // Straight down: yaw and roll share an axis; the forward direction survives.
    glm::quat down = Transform::Euler(90, 30, 40);
    ExpectVec(down * Transform::Forward, Transform::Euler(Transform::EulerAngles(down)) * Transform::Forward);
    ExpectVec(down * Transform::Up, Transform::Euler(Transform::EulerAngles(down)) * Transform::Up);
}

TEST(LookRotationTest, ForwardAndUp) {
    struct Case {
        glm::vec3 forward, up;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0.69f, -0.62f, 0.36f}, {0, 1, 0}},
        {{-3, 2, -5}, {0, 1, 0}}, {{0, 0, -1}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        glm::quat q = Transform::LookRotation(c.forward, c.up);
        ExpectVec(glm::normalize(c.forward), q * Transform::Forward);
        glm::vec3 up = q * Transform::Up;
        EXPECT_NEAR(glm::dot(up, glm::normalize(c.forward)), 0.0f, Tol); // at right angles
        EXPECT_GT(glm::dot(up, c.up), 0.0f);                             // on the hint's side
        // Right-handed: right = up x forward.
        ExpectVec(glm::cross(up, q * Transform::Forward), q * Transform::Right);
    }
}

TEST(LookRotationTest, DegenerateInputs) {
    ExpectSameRotation(glm::quat(1, 0, 0, 0), Transform::LookRotation({0, 0, 0}));
    // Up parallel to forward still gives a proper rotation along forward.
    glm::quat q = Transform::LookRotation({0, 1, 0}, {0, 1, 0});
    ExpectVec({0, 1, 0}, q * Transform::Forward);
    EXPECT_NEAR(glm::length(q * Transform::Up), 1.0f, Tol);
    EXPECT_FALSE(std::isnan(q.w));
}

TEST(HierarchyTest, PointsAndDirectionsBothWays) {
    Scene scene;
    SceneObject* parent = scene.CreateObject("parent");
    parent->SetLocalPosition({10, 0, 0});
    parent->SetLocalRotation(Transform::Euler(0, 90, 0));
    parent->SetLocalScale({2, 2, 2});
    SceneObject* child = scene.CreateObject("child", parent);
    child->SetLocalPosition({0, 0, 1});

    // Scale 2, yaw 90 (+z -> +x), then the parent's offset.
    ExpectVec({12, 0, 0}, child->Position());
    ExpectVec({12, 0, 0}, parent->TransformPoint({0, 0, 1}));
    ExpectVec({0, 0, 1}, parent->InverseTransformPoint({12, 0, 0}));
    // Directions carry rotation only; vectors carry the scale as well.
    ExpectVec({1, 0, 0}, parent->TransformDirection({0, 0, 1}));
    ExpectVec({0, 0, 1}, parent->InverseTransformDirection({1, 0, 0}));
    ExpectVec({2, 0, 0}, parent->TransformVector({0, 0, 1}));
    ExpectVec({0, 0, 0.5f}, parent->InverseTransformVector({1, 0, 0}));

    for (const glm::vec3& p : {glm::vec3(1, 2, 3), glm::vec3(-4, 0.5f, 9)}) {
        ExpectVec(p, child->InverseTransformPoint(child->TransformPoint(p)));
        ExpectVec(p, child->InverseTransformDirection(child->TransformDirection(p)));
    }
}

TEST(HierarchyTest, ChildFollowsEveryChangeAbove) {
    Scene scene;
    SceneObject* a = scene.CreateObject("a");
    SceneObject* b = scene.CreateObject("b", a);
    SceneObject* c = scene.CreateObject("c", b);
    c->SetLocalPosition({0, 0, 5});
    ExpectVec({0, 0, 5}, c->Position()); // caches filled
    std::uint64_t version = c->PoseVersion();

    a->SetLocalPosition({1, 2, 3});
    ExpectVec({1, 2, 8}, c->Position());
    EXPECT_NE(version, c->PoseVersion());
    b->SetLocalRotation(Transform::Euler(0, -90, 0)); // +z -> -x
    ExpectVec({-4, 2, 3}, c->Position());
    ExpectVec({-1, 0, 0}, c->Forward());
    a->SetLocalScale({1, 1, 3});
    ExpectVec({-4, 2, 3}, c->Position()); // a's z scale misses c's offset, which lies along a's x now
    a->SetLocalScale({2, 1, 1});
    ExpectVec({1 - 10, 2, 3}, c->Position());
}

TEST(HierarchyTest, SetParentKeepsWorldPoseOrLocalPose) {
    Scene scene;
    SceneObject* p = scene.CreateObject("p");
    p->SetLocalPosition({5, 0, 0});
    p->SetLocalRotation(Transform::Euler(0, 90, 0));
    SceneObject* o = scene.CreateObject("o");
    o->SetLocalPosition({1, 1, 1});
    o->SetLocalRotation(Transform::Euler(10, 20, 30));
    glm::quat worldBefore = o->Rotation();

    ASSERT_TRUE(o->SetParent(p, true));
    ExpectVec({1, 1, 1}, o->Position());
    ExpectSameRotation(worldBefore, o->Rotation());

    ASSERT_TRUE(o->SetParent(nullptr, false));
    ASSERT_TRUE(o->SetParent(p, false));
    ExpectVec(p->TransformPoint(o->LocalPosition()), o->Position());

    // No cycles.
    SceneObject* grandChild = scene.CreateObject("g", o);
    EXPECT_FALSE(p->SetParent(grandChild));
    EXPECT_FALSE(p->SetParent(p));
    EXPECT_EQ(nullptr, p->Parent());
}

TEST(HierarchyTest, WorldSettersAndActivity) {
    Scene scene;
    SceneObject* p = scene.CreateObject("p");
    p->SetLocalPosition({0, 10, 0});
    p->SetLocalRotation(Transform::Euler(0, 45, 0));
    SceneObject* o = scene.CreateObject("o", p);
    o->SetPosition({3, 4, 5});
    ExpectVec({3, 4, 5}, o->Position());
    glm::quat q = Transform::Euler(-20, 100, 5);
    o->SetRotation(q);
    ExpectSameRotation(q, o->Rotation());
    o->LookAt({3, 4, 50});
    ExpectVec({0, 0, 1}, o->Forward());

    EXPECT_TRUE(o->ActiveInHierarchy());
    p->SetActive(false);
    EXPECT_TRUE(o->ActiveSelf());
    EXPECT_FALSE(o->ActiveInHierarchy());
}

} // namespace

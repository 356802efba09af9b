#include "engine/physics/Physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/log/Log.h"
#include "engine/scene/Mesh.h"

using namespace Mavowing::Engine;

namespace {

glm::mat4 At(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

// Three 2 x 2 x 2 boxes with outward faces:
//   near   centred at the origin, layer 0
//   far    centred at (6, 0, 0), layer 1
//   gate   centred at (0, 0, 6), layer 0, a trigger
struct BoxYard {
    std::shared_ptr<Mesh> box = BuiltinMesh::Box(glm::vec3(2.0f));
    MeshCollider nearBox{*box};
    MeshCollider farBox{*box, At({6, 0, 0})};
    MeshCollider gate{*box, At({0, 0, 6})};
    Physics world;
    BoxYard() {
        nearBox.name = "near";
        farBox.name = "far";
        farBox.layer = 1;
        gate.name = "gate";
        gate.isTrigger = true;
        world.Add(nearBox);
        world.Add(farBox);
        world.Add(gate);
    }
    const MeshCollider* ByName(const char* n) const {
        for (const MeshCollider* c : {&nearBox, &farBox, &gate}) {
            if (c->name == n) return c;
        }
        return nullptr;
    }
};

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace

TEST(Collision, RaysAgainstTheWorld) {
    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        float distance;
        std::uint32_t mask;
        TriggerQuery triggers;
        const char* expected; // collider name, or nullptr for a miss
        float fraction;
        glm::vec3 normal;
    };
    const Case cases[] = {
        {"head-on", {-5, 0, 0}, {1, 0, 0}, 10, AllLayers, TriggerQuery::Ignore, "near", 0.4f, {-1, 0, 0}},
        {"from above", {0.3f, 5, -0.2f}, {0, -1, 0}, 10, AllLayers, TriggerQuery::Ignore, "near", 0.4f, {0, 1, 0}},
        {"direction not unit", {-5, 0, 0}, {3, 0, 0}, 10, AllLayers, TriggerQuery::Ignore, "near", 0.4f, {-1, 0, 0}},
        {"slanted", {-3, 2, 0}, {1, -1, 0}, 4 * std::sqrt(2.0f), AllLayers, TriggerQuery::Ignore, "near", 0.5f, {-1, 0, 0}},
        {"too short", {-5, 0, 0}, {1, 0, 0}, 3.9f, AllLayers, TriggerQuery::Ignore, nullptr, 0, {}},
        {"passes over", {-5, 1.2f, 0}, {1, 0, 0}, 20, AllLayers, TriggerQuery::Ignore, nullptr, 0, {}},
        // From inside the near box: its walls are met from behind and passed; the far box is next.
        {"from inside", {0, 0, 0}, {1, 0, 0}, 10, AllLayers, TriggerQuery::Ignore, "far", 0.5f, {-1, 0, 0}},
        {"from inside, short", {0, 0, 0}, {1, 0, 0}, 3, AllLayers, TriggerQuery::Ignore, nullptr, 0, {}},
        {"layer mask skips near", {-5, 0, 0}, {1, 0, 0}, 20, LayerBit(1), TriggerQuery::Ignore, "far", 0.5f, {-1, 0, 0}},
        {"empty mask", {-5, 0, 0}, {1, 0, 0}, 20, 0u, TriggerQuery::Ignore, nullptr, 0, {}},
        {"trigger ignored", {0, 0, 10}, {0, 0, -1}, 10, AllLayers, TriggerQuery::Ignore, "near", 0.9f, {0, 0, 1}},
        {"trigger met", {0, 0, 10}, {0, 0, -1}, 10, AllLayers, TriggerQuery::Collide, "gate", 0.3f, {0, 0, 1}},
        {"zero direction", {-5, 0, 0}, {0, 0, 0}, 10, AllLayers, TriggerQuery::Ignore, nullptr, 0, {}},
        {"zero distance", {-5, 0, 0}, {1, 0, 0}, 0, AllLayers, TriggerQuery::Ignore, nullptr, 0, {}},
        {"NaN distance", {-5, 0, 0}, {1, 0, 0}, NAN, AllLayers, TriggerQuery::Ignore, nullptr, 0, {}},
    };
    BoxYard yard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaycastHit hit;
        hit.collider = nullptr;
        bool met = yard.world.Raycast({c.origin, c.direction}, c.distance, hit, c.mask, c.triggers);
        if (!c.expected) {
            EXPECT_FALSE(met);
            continue;
        }
        ASSERT_TRUE(met);
        EXPECT_EQ(hit.collider, yard.ByName(c.expected));
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-4f);
        EXPECT_NEAR(hit.distance, c.fraction * c.distance, 1e-3f);
        ExpectNear(hit.normal, c.normal, 1e-4f, "normal");
        ExpectNear(hit.point, c.origin + glm::normalize(c.direction) * hit.distance, 1e-4f, "point");
        EXPECT_GE(hit.triangleIndex, 0);
        EXPECT_LT(hit.triangleIndex, hit.collider->TriangleCount());
    }
}

TEST(Collision, SphereSweepsWithTheirContacts) {
    struct Contact {
        const char* collider;
        float fraction;
        glm::vec3 normal;
        glm::vec3 point;
    };
    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        float distance, radius;
        std::uint32_t mask;
        std::vector<Contact> expected; // nearest first
        float tolerance;               // of fractions, normals and points
    };
    const float g = 0.1f; // fraction per unit for sweeps of length 10
    const Case cases[] = {
        {"head-on through both boxes", {-5, 0, 0}, {1, 0, 0}, 10, 0.5f, AllLayers,
         {{"near", 3.5f * g, {-1, 0, 0}, {-1, 0, 0}}, {"far", 9.5f * g, {-1, 0, 0}, {5, 0, 0}}}, 1e-4f},
        // The sphere's centre passes 0.3 above the top edges: it touches each edge, and the normal
        // points from the edge to the centre, (-0.4, 0.3) / 0.5.
        {"grazes the top edges", {-5, 1.3f, 0}, {1, 0, 0}, 10, 0.5f, AllLayers,
         {{"near", 3.6f * g, {-0.8f, 0.6f, 0}, {-1, 1, 0}}, {"far", 9.6f * g, {-0.8f, 0.6f, 0}, {5, 1, 0}}}, 1e-3f},
        {"clears the top edges", {-5, 1.6f, 0}, {1, 0, 0}, 10, 0.5f, AllLayers, {}, 0},
        {"down onto the roof", {0.2f, 5, 0.4f}, {0, -1, 0}, 10, 0.5f, AllLayers,
         {{"near", 3.5f * g, {0, 1, 0}, {0.2f, 1, 0.4f}}}, 1e-4f},
        {"stops short", {-5, 0, 0}, {1, 0, 0}, 3.4f, 0.5f, AllLayers, {}, 0},
        {"layer mask keeps far only", {-5, 0, 0}, {1, 0, 0}, 10, 0.5f, LayerBit(1),
         {{"far", 9.5f * g, {-1, 0, 0}, {5, 0, 0}}}, 1e-4f},
        {"trigger passed, near met", {0, 0, 10}, {0, 0, -1}, 10, 0.5f, AllLayers,
         {{"near", 8.5f * g, {0, 0, 1}, {0, 0, 1}}}, 1e-4f},
        // Starting 0.3 into the near box's wall: met at once when moving in, not when moving out.
        {"starts overlapping, moving in", {-1.2f, 0, 0}, {1, 0, 0}, 2, 0.5f, AllLayers,
         {{"near", 0, {-1, 0, 0}, {-1, 0, 0}}}, 1e-4f},
        {"starts overlapping, moving out", {-1.2f, 0, 0}, {-1, 0, 0}, 2, 0.5f, AllLayers, {}, 0},
        // Inside the near box the sphere meets the inner side of the wall; the normal faces the sphere.
        {"inside the box", {0, 0, 0}, {1, 0, 0}, 2, 0.5f, AllLayers, {{"near", 0.25f, {-1, 0, 0}, {1, 0, 0}}}, 1e-4f},
    };
    BoxYard yard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaycastHit hits[8];
        int n = yard.world.SphereCast(c.origin, c.radius, c.direction, c.distance, hits, c.mask);
        ASSERT_EQ(n, static_cast<int>(c.expected.size()));
        for (int i = 0; i < n; ++i) {
            const Contact& e = c.expected[i];
            SCOPED_TRACE(e.collider);
            EXPECT_EQ(hits[i].collider, yard.ByName(e.collider));
            EXPECT_NEAR(hits[i].fraction, e.fraction, c.tolerance);
            EXPECT_NEAR(hits[i].distance, e.fraction * c.distance, c.tolerance * c.distance);
            ExpectNear(hits[i].normal, e.normal, c.tolerance, "normal");
            ExpectNear(hits[i].point, e.point, c.tolerance, "point");
            EXPECT_NEAR(glm::length(hits[i].normal), 1.0f, 1e-5f);
        }
    }
}

TEST(Collision, SphereCastFillsOnlyTheCallersBuffer) {
    BoxYard yard;
    RaycastHit hits[3];
    hits[1].collider = nullptr;
    hits[1].fraction = -7.0f; // a sentinel that must survive
    // Two colliders are met but the buffer holds one: the nearest is kept.
    int n = yard.world.SphereCast({-5, 0, 0}, 0.5f, {1, 0, 0}, 10, std::span<RaycastHit>(hits, 1));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].collider, &yard.nearBox);
    EXPECT_NEAR(hits[0].fraction, 0.35f, 1e-4f);
    EXPECT_EQ(hits[1].fraction, -7.0f);

    // From the other side the far box is the nearest, whatever order the colliders are visited in.
    n = yard.world.SphereCast({10, 0, 0}, 0.5f, {-1, 0, 0}, 15, std::span<RaycastHit>(hits, 1));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].collider, &yard.farBox);

    EXPECT_EQ(yard.world.SphereCast({-5, 0, 0}, 0.5f, {1, 0, 0}, 10, std::span<RaycastHit>()), 0);
    EXPECT_EQ(yard.world.SphereCast({-5, 0, 0}, 0.0f, {1, 0, 0}, 10, hits), 0) << "radius must be above 0";
    EXPECT_EQ(yard.world.SphereCast({-5, 0, 0}, 0.5f, {0, 0, 0}, 10, hits), 0);
}

TEST(Collision, OneColliderRaycastIgnoresTheWorldsFilters) {
    BoxYard yard;
    yard.farBox.enabled = false;
    RaycastHit hit;
    // The near box stands in the way, and the far box is disabled and on another layer: asking the far
    // box itself still finds it.
    ASSERT_TRUE(yard.farBox.Raycast({{-5, 0, 0}, {1, 0, 0}}, 20, hit));
    EXPECT_EQ(hit.collider, &yard.farBox);
    EXPECT_NEAR(hit.distance, 10.0f, 1e-3f);
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-4f);
    ExpectNear(hit.normal, {-1, 0, 0}, 1e-4f, "normal");
    // The world skips the disabled box.
    EXPECT_FALSE(yard.world.Raycast({{-5, 0, 0}, {1, 0, 0}}, 20, hit, LayerBit(1)));
    // From inside the box itself: no hit (only back faces on the way out).
    EXPECT_FALSE(yard.nearBox.Raycast({{0.2f, -0.3f, 0.1f}, {0.3f, 1, -0.2f}}, 10, hit));
    // An infinite distance is a long ray, not a failure.
    ASSERT_TRUE(yard.nearBox.Raycast({{0, 0, -50}, {0, 0, 1}}, INFINITY, hit));
    EXPECT_NEAR(hit.distance, 49.0f, 1e-2f);
}

TEST(Collision, BoundsAreWorldSpaceAndExact) {
    auto box = BuiltinMesh::Box(glm::vec3(2.0f, 4.0f, 2.0f));
    glm::mat4 m = glm::rotate(At({10, 0, -3}), glm::radians(45.0f), glm::vec3(0, 1, 0));
    MeshCollider turned(*box, m);
    const float r = std::sqrt(2.0f);
    ExpectNear(turned.GetBounds().center, {10, 0, -3}, 1e-5f, "centre");
    ExpectNear(turned.GetBounds().extents, {r, 2, r}, 1e-5f, "extents");

    // Vertices that no triangle uses do not widen the box.
    std::vector<glm::vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {100, 100, 100}};
    std::vector<std::uint32_t> tri = {0, 2, 1};
    MeshCollider floorTile(points, tri);
    ExpectNear(floorTile.GetBounds().Max(), {1, 0, 1}, 0.0f, "max");
    EXPECT_EQ(floorTile.TriangleCount(), 1);

    // A single triangle facing up: hit from above, passed from below.
    RaycastHit hit;
    EXPECT_TRUE(floorTile.Raycast({{0.2f, 1, 0.2f}, {0, -1, 0}}, 2, hit));
    ExpectNear(hit.normal, {0, 1, 0}, 1e-5f, "normal");
    EXPECT_FALSE(floorTile.Raycast({{0.2f, -1, 0.2f}, {0, 1, 0}}, 2, hit));
}

TEST(Collision, RefusedMeshesAreEmptyAndNeverHit) {
    std::vector<glm::vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    struct Case {
        const char* name;
        std::vector<glm::vec3> positions;
        std::vector<std::uint32_t> indices;
    };
    const Case cases[] = {
        {"index out of range", points, {0, 2, 3}},
        {"not whole triangles", points, {0, 2, 1, 0}},
        {"no triangles", points, {}},
        {"vertex not finite", {{0, 0, 0}, {NAN, 0, 0}, {0, 0, 1}}, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log::Capture capture;
        MeshCollider bad(c.positions, c.indices, glm::mat4(1.0f), "bad");
        EXPECT_FALSE(bad.Valid());
        EXPECT_EQ(capture.Count("MeshCollider \"bad\": mesh refused"), 1);
        RaycastHit hit;
        EXPECT_FALSE(bad.Raycast({{0.2f, 1, 0.2f}, {0, -1, 0}}, 2, hit));
        Physics world;
        world.Add(bad);
        EXPECT_EQ(world.ColliderCount(), 0);
        EXPECT_EQ(bad.World(), nullptr);
    }
}

TEST(Collision, CollidersLeaveTheirWorldWhenRemovedOrDestroyed) {
    auto box = BuiltinMesh::Box(glm::vec3(2.0f));
    Physics world;
    RaycastHit hit;
    const Ray ray{{-5, 0, 0}, {1, 0, 0}};
    {
        MeshCollider shortLived(*box);
        world.Add(shortLived);
        world.Add(shortLived); // twice is once
        EXPECT_EQ(world.ColliderCount(), 1);
        EXPECT_TRUE(world.Raycast(ray, 10, hit));
    }
    EXPECT_EQ(world.ColliderCount(), 0);
    EXPECT_FALSE(world.Raycast(ray, 10, hit));

    MeshCollider kept(*box);
    world.Add(kept);
    Physics other;
    other.Add(kept); // moves
    EXPECT_EQ(world.ColliderCount(), 0);
    EXPECT_EQ(kept.World(), &other);
    EXPECT_FALSE(world.Raycast(ray, 10, hit));
    EXPECT_TRUE(other.Raycast(ray, 10, hit));
    other.Remove(kept);
    EXPECT_FALSE(other.Raycast(ray, 10, hit));

    // A world that goes first leaves its colliders usable on their own.
    auto temporary = std::make_unique<Physics>();
    temporary->Add(kept);
    temporary.reset();
    EXPECT_EQ(kept.World(), nullptr);
    EXPECT_TRUE(kept.Raycast(ray, 10, hit));
}

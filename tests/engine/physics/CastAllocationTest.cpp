// Casts run every frame for every paint drop: after the first one they must not touch the heap.

#include "engine/physics/Physics.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/Mesh.h"

#include <LinearMath/btAlignedAllocator.h>

#include "support/HeapCounter.h"

namespace {
// The collision library allocates through its own hooks, not operator new: count those too.
void* CountedAlloc(size_t size) { return Mavowing::Testing::CountedAllocate(size); }
void CountedFree(void* p) { std::free(p); }
} // namespace

using namespace Mavowing::Engine;

TEST(CastAllocation, WarmCastsDoNotAllocate) {
    btAlignedAllocSetCustom(CountedAlloc, CountedFree);
    const long start = Mavowing::Testing::HeapAllocations();
    auto box = BuiltinMesh::Box(glm::vec3(2.0f));
    MeshCollider a(*box);
    MeshCollider b(*box, glm::translate(glm::mat4(1.0f), glm::vec3(6, 0, 0)));
    Physics world;
    world.Add(a);
    world.Add(b);
    RaycastHit hits[8];
    RaycastHit hit;
    auto castAll = [&](float y) {
        int met = world.SphereCast({-5, y, 0}, 0.16f, {1, 0, 0}, 12, hits);
        met += world.Raycast({{-5, y, 0}, {1, 0, 0}}, 12, hit) ? 1 : 0;
        met += a.Raycast({{-5, y, 0}, {1, 0, 0}}, 12, hit) ? 1 : 0;
        return met;
    };
    ASSERT_GT(Mavowing::Testing::HeapAllocations(), start) << "the counter does not see the world being built";
    castAll(0.0f); // warm-up

    const long before = Mavowing::Testing::HeapAllocations();
    int met = 0;
    for (int i = 0; i < 200; ++i) met += castAll(-1.5f + 0.015f * static_cast<float>(i));
    const long during = Mavowing::Testing::HeapAllocations() - before;
    EXPECT_GT(met, 0) << "the casts met nothing, so they proved nothing";
    EXPECT_EQ(during, 0) << "heap allocations during warm casts";
}

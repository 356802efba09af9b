// Casts run every frame for every paint drop: after the first one they must not touch the heap.

#include "engine/physics/Physics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/Mesh.h"

#include <LinearMath/btAlignedAllocator.h>

namespace {
std::atomic<long> allocations{0}; // operator new calls and collision-library allocations

// The collision library allocates through its own hooks, not operator new.
void* CountedAlloc(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void CountedFree(void* p) { std::free(p); }
} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace Mavowing::Engine;

TEST(CastAllocation, WarmCastsDoNotAllocate) {
    btAlignedAllocSetCustom(CountedAlloc, CountedFree);
    const long start = allocations.load();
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
    ASSERT_GT(allocations.load(), start) << "the counter does not see the world being built";
    castAll(0.0f); // warm-up

    const long before = allocations.load();
    int met = 0;
    for (int i = 0; i < 200; ++i) met += castAll(-1.5f + 0.015f * static_cast<float>(i));
    const long during = allocations.load() - before;
    EXPECT_GT(met, 0) << "the casts met nothing, so they proved nothing";
    EXPECT_EQ(during, 0) << "heap allocations during warm casts";
}

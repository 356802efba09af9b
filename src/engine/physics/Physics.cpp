/*
 * Keeps a Bullet collision world in step with a list of attached colliders and answers ray and
 * sphere queries against it. Each Bullet object carries its MeshCollider in the user pointer,
 * which is how a filter or a hit finds its way back to the engine's object. A cast checks its
 * input, runs a Bullet query through a filtering callback and turns the outcome into RaycastHit
 * values. Attaching and detaching change the Bullet world, the list and the collider's back
 * pointer together, and the three must agree.
 */
#include "engine/physics/Physics.h"

#include <algorithm>

#include "engine/physics/CollisionShapes.h"

namespace Mavowing::Engine {

namespace {

const MeshCollider* OwnerOf(const btCollisionObject* object) {
    return object ? static_cast<const MeshCollider*>(object->getUserPointer()) : nullptr;
}

// Enabled, layer and trigger are read afresh for each candidate, so a change to them counts from
// the next cast without adding the collider again. Layer 3 gives bit 8 and passes a mask
// containing 8; a layer outside 0..31 gives 0 and fails even with AllLayers.
bool Accepts(const btBroadphaseProxy* proxy, std::uint32_t layerMask, TriggerQuery triggers) {
    const MeshCollider* c = OwnerOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return c && c->enabled && (LayerBit(c->layer) & layerMask) != 0 &&
           (triggers == TriggerQuery::Collide || !c->isTrigger);
}

struct FilteredFrontHit : btCollisionWorld::ClosestRayResultCallback {
    FilteredFrontHit(const btVector3& from, const btVector3& to, std::uint32_t mask, TriggerQuery t)
        : ClosestRayResultCallback(from, to), layerMask(mask), triggers(t) {
        m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override { return Accepts(proxy, layerMask, triggers); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // Bullet calls this only for a hit nearer than the last one kept, so the index left at the
        // end belongs to the same triangle as the base class's closest hit.
        triangleIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    std::uint32_t layerMask;
    TriggerQuery triggers;
    int triangleIndex = -1;
};

// Keeps the first contact of each collider met, at most results.size() of them (the nearest). It
// never lowers the closest fraction, so every triangle along the whole sweep is reported.
struct ContactCollector : btCollisionWorld::ConvexResultCallback {
    ContactCollector(std::span<RaycastHit> out, std::uint32_t mask, const glm::vec3& from, const glm::vec3& dir,
                     float length)
        : results(out), layerMask(mask), origin(from), direction(dir), distance(length) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return Accepts(proxy, layerMask, TriggerQuery::Ignore);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        // Queries hand out const objects, but a hit exposes a mutable collider, hence the cast.
        auto* collider = const_cast<MeshCollider*>(OwnerOf(r.m_hitCollisionObject));
        if (!collider || results.empty()) return m_closestHitFraction;
        const float fraction = std::clamp(static_cast<float>(r.m_hitFraction), 0.0f, 1.0f);

        // The slot to fill: this collider's earlier contact, a free slot, or the farthest contact.
        int slot = -1;
        for (int i = 0; i < count; ++i) {
            if (results[i].collider == collider) {
                // A mesh can report many triangles. Only a strictly nearer one replaces the
                // collider's entry, so the first reported wins a tie.
                if (fraction >= results[i].fraction) return m_closestHitFraction;
                slot = i;
                break;
            }
        }
        if (slot < 0 && count < static_cast<int>(results.size())) slot = count++;
        // The buffer is full and this collider is not in it. With two slots holding fractions 0.2
        // and 0.6, a contact at 0.4 takes the place of 0.6, while one at 0.7 is dropped.
        if (slot < 0) {
            int farthest = 0;
            for (int i = 1; i < count; ++i) {
                if (results[i].fraction > results[farthest].fraction) farthest = i;
            }
            if (fraction >= results[farthest].fraction) return m_closestHitFraction;
            slot = farthest;
        }

        // A normal in the object's own space is only rotated into world space; a direction must
        // not pick up the translation.
        glm::vec3 normal = ToGlm(normalInWorldSpace ? r.m_hitNormalLocal
                                                    : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                          r.m_hitNormalLocal);
        const float n = glm::length(normal);
        // A zero-length normal cannot be normalised, so the reversed sweep direction stands in and
        // the result stays a unit vector.
        normal = n > 0.0f ? normal / n : -direction;
        const glm::vec3 centre = origin + direction * (fraction * distance);
        // Despite the field's name, Bullet gives the hit point of a convex sweep in world space,
        // so it needs no transform.
        const glm::vec3 point = ToGlm(r.m_hitPointLocal);
        // Point the normal from the surface toward the sphere, whatever side of the triangle it is on.
        if (glm::dot(normal, centre - point) < 0.0f) normal = -normal;

        RaycastHit& h = results[slot];
        h.point = point;
        h.normal = normal;
        h.fraction = fraction;
        h.distance = fraction * distance;
        h.collider = collider;
        h.triangleIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return m_closestHitFraction;
    }

    std::span<RaycastHit> results;
    std::uint32_t layerMask;
    glm::vec3 origin;
    glm::vec3 direction; // unit
    float distance;      // of the whole sweep
    int count = 0;       // contacts written
};

} // namespace

Physics::Physics() : world(std::make_unique<World>()) {}

Physics::~Physics() {
    // Back pointers are cleared so that no collider outliving this world still refers to it.
    for (MeshCollider* c : world->colliders) {
        world->world.removeCollisionObject(&c->shape->object);
        c->world = nullptr;
    }
    world->colliders.clear();
}

void Physics::Add(MeshCollider& collider) {
    // Adding a collider twice to the same world must do nothing, or the list would hold it twice
    // and ColliderCount would be wrong.
    if (!collider.Valid() || collider.world == this) return;
    // A Bullet object holds a single broadphase handle, so it has to leave its old world before it
    // enters this one.
    if (collider.world) collider.world->Remove(collider);
    world->world.addCollisionObject(&collider.shape->object);
    world->colliders.push_back(&collider);
    collider.world = this;
}

void Physics::Remove(MeshCollider& collider) {
    if (collider.world == this) Detach(collider);
}

// Expects the collider to be attached to this very world; Remove checks that before calling.
void Physics::Detach(MeshCollider& collider) {
    world->world.removeCollisionObject(&collider.shape->object);
    auto& list = world->colliders;
    list.erase(std::remove(list.begin(), list.end(), &collider), list.end());
    collider.world = nullptr;
}

int Physics::ColliderCount() const { return static_cast<int>(world->colliders.size()); }

bool Physics::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, std::uint32_t layerMask,
                      TriggerQuery triggers) const {
    glm::vec3 dir;
    // The hit is written only on success: a rejected cast or a miss leaves the caller's values as
    // they were.
    if (!PrepareCast(ray.origin, ray.direction, maxDistance, dir)) return false;
    const btVector3 from = ToBt(ray.origin), to = ToBt(ray.origin + dir * maxDistance);
    FilteredFrontHit result(from, to, layerMask, triggers);
    world->world.rayTest(from, to, result);
    if (!result.hasHit()) return false;
    // Bullet's fraction is relative to the whole segment. With maxDistance 50, a fraction of 0.25
    // gives a distance of 12.5 along the unit direction.
    hit.fraction = result.m_closestHitFraction;
    hit.distance = hit.fraction * maxDistance;
    hit.point = ray.origin + dir * hit.distance;
    hit.normal = glm::normalize(ToGlm(result.m_hitNormalWorld));
    hit.collider = const_cast<MeshCollider*>(OwnerOf(result.m_collisionObject));
    hit.triangleIndex = result.triangleIndex;
    return true;
}

int Physics::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction, float distance,
                        std::span<RaycastHit> results, std::uint32_t layerMask) const {
    glm::vec3 dir;
    // Written as a negated comparison so that a NaN radius is refused too; the second test refuses
    // infinity.
    if (results.empty() || !(radius > 0.0f) || !std::isfinite(radius)) return 0;
    if (!PrepareCast(origin, direction, distance, dir)) return 0;
    btSphereShape sphere(radius);
    const btTransform from(btQuaternion::getIdentity(), ToBt(origin));
    const btTransform to(btQuaternion::getIdentity(), ToBt(origin + dir * distance));
    ContactCollector collector(results, layerMask, origin, dir, distance);
    world->world.convexSweepTest(&sphere, from, to, collector, 0.0f);
    const int count = collector.count;
    // The collector fills slots in the order Bullet meets colliders, so the nearest-first order is
    // made here. Entries past count are not touched.
    std::sort(results.begin(), results.begin() + count,
              [](const RaycastHit& a, const RaycastHit& b) { return a.fraction < b.fraction; });
    return count;
}

} // namespace Mavowing::Engine

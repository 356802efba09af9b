/*
 * Bakes a triangle list into world space, builds a Bullet tree over it and casts single rays
 * against that tree. Both constructors go through Build, which sets shape as its last step; a
 * refused mesh leaves shape null, and Raycast checks that before anything else. The Bullet objects
 * point into one heap-allocated Shape and back to the collider, so both must keep their addresses
 * while the tree is in use.
 */
#include "engine/physics/MeshCollider.h"

#include <cmath>

#include "engine/log/Log.h"
#include "engine/physics/CollisionShapes.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Mesh.h"

namespace Mavowing::Engine {

namespace {

// Quantised trees address at most 2^21 triangles per part; larger meshes use the unquantised tree.
constexpr int QuantizedTriangleLimit = 1 << 21;

// Back faces are culled; the normal is the front face's.
struct ClosestFrontHit : btCollisionWorld::ClosestRayResultCallback {
    ClosestFrontHit(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {
        m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
    }
    // Bullet reports a triangle only when it is nearer than the closest so far, so overwriting the
    // index keeps it in step with the fraction and normal that the base class stores. The base
    // class does not keep the index itself.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        triangleIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    int triangleIndex = -1; // of the closest hit so far
};

} // namespace

MeshCollider::MeshCollider(std::span<const glm::vec3> positions, std::span<const std::uint32_t> indices,
                           const glm::mat4& localToWorld, std::string name_)
    : name(std::move(name_)) {
    Build(positions, indices, localToWorld);
}

MeshCollider::MeshCollider(const Mesh& mesh, const glm::mat4& localToWorld) : name(mesh.name) {
    Build(mesh.positions, mesh.indices, localToWorld);
}

// Runs before the members are destroyed, so the collision object in shape still exists while
// Detach works.
MeshCollider::~MeshCollider() {
    if (world) world->Detach(*this);
}

void MeshCollider::Build(std::span<const glm::vec3> positions, std::span<const std::uint32_t> indices,
                         const glm::mat4& localToWorld) {
    const char* refusal = nullptr;
    if (indices.size() % 3 != 0) refusal = "the index count is not a multiple of 3";
    for (std::uint32_t i : indices) {
        if (refusal) break;
        if (i >= positions.size()) refusal = "an index is out of range";
    }
    // An empty list passes both checks above, since 0 is a multiple of 3.
    if (!refusal && indices.empty()) refusal = "it has no triangles";
    // Bullet takes these counts as int. The division by 3 also keeps the coordinate count, three
    // per vertex, within that range.
    if (!refusal && (positions.size() > static_cast<size_t>(INT32_MAX) / 3 ||
                     indices.size() > static_cast<size_t>(INT32_MAX))) {
        refusal = "it is too large";
    }

    auto s = std::make_unique<Shape>();
    if (!refusal) {
        s->vertices.reserve(positions.size() * 3);
        for (const glm::vec3& local : positions) {
            // w is dropped without a divide, so localToWorld must be affine. A non-finite result
            // refuses the mesh even when no triangle uses that vertex.
            glm::vec3 p = glm::vec3(localToWorld * glm::vec4(local, 1.0f));
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                refusal = "a vertex is not finite";
                break;
            }
            s->vertices.insert(s->vertices.end(), {p.x, p.y, p.z});
        }
    }
    if (refusal) {
        Log::Warn("MeshCollider \"%s\": mesh refused (%s); the collider is empty", name.c_str(), refusal);
        bounds = {};
        return;
    }
    // Only the vertices that triangles use count for the bounds.
    glm::vec3 lo(INFINITY), hi(-INFINITY);
    for (std::uint32_t i : indices) {
        glm::vec3 p(s->vertices[3 * i], s->vertices[3 * i + 1], s->vertices[3 * i + 2]);
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    bounds = Bounds::FromMinMax(lo, hi);

    s->indices.assign(indices.begin(), indices.end());
    triangleCount = static_cast<int>(indices.size() / 3);

    // part holds only addresses, counts and strides. The tree reads both vectors through them, so
    // neither may be resized from here on.
    btIndexedMesh part;
    part.m_numTriangles = triangleCount;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(s->indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = static_cast<int>(positions.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(s->vertices.data());
    part.m_vertexStride = 3 * sizeof(btScalar);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    s->mesh.addIndexedMesh(part, PHY_INTEGER);

    // 2097151 triangles still get the quantised tree, 2097152 do not. The last argument builds the
    // tree at once.
    s->tree = std::make_unique<btBvhTriangleMeshShape>(&s->mesh, triangleCount < QuantizedTriangleLimit, true);
    s->object.setCollisionShape(s->tree.get());
    s->object.setWorldTransform(btTransform::getIdentity());
    s->object.setUserPointer(this);
    // Moving the pointer leaves the Shape where it is, so the addresses taken above stay valid.
    shape = std::move(s);
}

bool MeshCollider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
    glm::vec3 dir;
    // PrepareCast may shorten maxDistance in place, so the end point and the hit distance below
    // both use the cut length.
    if (!shape || !PrepareCast(ray.origin, ray.direction, maxDistance, dir)) return false;
    const btVector3 from = ToBt(ray.origin), to = ToBt(ray.origin + dir * maxDistance);
    ClosestFrontHit result(from, to);
    btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
    btCollisionWorld::rayTestSingle(fromT, toT, &shape->object, shape->tree.get(), shape->object.getWorldTransform(),
                                    result);
    // A miss leaves hit untouched.
    if (!result.hasHit()) return false;
    hit.fraction = result.m_closestHitFraction;
    // The fraction is relative to the cut length: an infinite maxDistance becomes 100000, so a
    // fraction of 0.25 means a distance of 25000.
    hit.distance = hit.fraction * maxDistance;
    hit.point = ray.origin + dir * hit.distance;
    hit.normal = glm::normalize(ToGlm(result.m_hitNormalWorld));
    hit.collider = const_cast<MeshCollider*>(this);
    hit.triangleIndex = result.triangleIndex;
    return true;
}

} // namespace Mavowing::Engine

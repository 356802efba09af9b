// The valley's landmarks along the river: five stone arch bridges, the strings of paper pennants
// over the two southernmost, and the windmills whose linen sails turn.

#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/app/Time.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "sim/Valley.h"
#include "valley/ScenicMesh.h"
#include "valley/Scenery.h"

namespace Mavowing::Flight {
namespace {
glm::vec4 Ink(std::string_view hex) { return Valley::Ink(hex); }
constexpr glm::vec3 Up(0, 1, 0);
} // namespace

// Adds one bridge across the river at z, sized from the river there. If Width(z) is 12, span is 2
// * (12 + 8) = 40, each of the five bays is 8, the arch's half width d is 3.36 and the pier
// between two arches is 8 - 6.72 = 1.28 wide.
void Scenery::Viaduct(ScenicMesh& m, float z) {
    const float cx = Valley::River(z), span = 2.0f * (Valley::Width(z) + 8.0f), bay = span / 5.0f;
    const float left = cx - span / 2.0f, d = 0.42f * bay, D = d + 0.48f;
    const glm::vec4 limestone = Ink(Valley::Limestone), cream = Ink(Valley::Cream);
    const glm::vec4 soffit = limestone * 0.86f;

    // An exact float comparison, so the pennants appear only if the caller passes the very values
    // held in BridgeZ.
    if (z == Valley::BridgeZ[0] || z == Valley::BridgeZ[1]) BridgeFlags(m, cx, span, 12.9f, z - 2.279f);

    constexpr float Pi = glm::pi<float>();
    for (int i = 0; i < 5; ++i) {
        const float bx = left + bay * (static_cast<float>(i) + 0.5f);
        auto I = [&](float t) { return glm::vec2(bx + d * std::cos(t), 3.0f + 6.0f * std::sin(t)); };
        auto O = [&](float t) { return glm::vec2(bx + D * std::cos(t), 3.0f + 6.48f * std::sin(t)); };
        auto at = [](const glm::vec2& xy, float zz) { return glm::vec3(xy.x, xy.y, zz); };
        for (int j = 0; j < 14; ++j) {
            const float t0 = static_cast<float>(j) * Pi / 14.0f, t1 = static_cast<float>(j + 1) * Pi / 14.0f;
            const glm::vec2 i0 = I(t0), i1 = I(t1), o0 = O(t0), o1 = O(t1);
            for (int k = -1; k <= 1; k += 2) {
                const float fk = static_cast<float>(k);
                const float zk = z + 2.15f * fk;
                const glm::vec3 out(0, 0, fk);
                // The spandrel wall from the arch up to the deck.
                m.Tri(at(i0, zk), at(i1, zk), {i1.x, 12, zk}, limestone, out);
                m.Tri(at(i0, zk), {i1.x, 12, zk}, {i0.x, 12, zk}, limestone, out);
                // The ring stone, just proud of the face, cream and limestone in turn.
                ScenicMesh::Reach near(m, 1);
                // The small offset keeps the ring stones out of the wall's plane, where the two
                // would flicker against each other.
                const float zs = zk + 0.045f * fk;
                const glm::vec4 stone = j % 2 == 0 ? cream : limestone;
                m.Tri(at(i0, zs), at(i1, zs), at(o1, zs), stone, out);
                m.Tri(at(i0, zs), at(o1, zs), at(o0, zs), stone, out);
            }
            // The arch's underside.
            m.Tri(at(i0, z - 2.15f), at(i1, z - 2.15f), at(i1, z + 2.15f), soffit, -Up);
            m.Tri(at(i0, z - 2.15f), at(i1, z + 2.15f), at(i0, z + 2.15f), soffit, -Up);
        }
        // Centred on the border between two bays, it fills what both arches leave free. It rises
        // from -3 to 12, the underside of the deck.
        m.Box({bx + bay / 2.0f, -3, z}, {bay - 2.0f * d, 15, 4.3f}, limestone); // the pier right of the bay
    }
    m.Box({cx, 12, z}, {span + 3, 0.7f, 5}, cream); // the deck
    for (int k = -1; k <= 1; k += 2) m.Box({cx, 12.7f, z + 2.15f * static_cast<float>(k)}, {span + 2, 0.65f, 0.42f}, limestone);

    const glm::vec4 path = Ink(Valley::PathColor);
    for (int end = -1; end <= 1; end += 2) {
        const float e = static_cast<float>(end);
        // The ramp runs 31 outwards from the bridge's end, and its lower end follows the terrain,
        // raised by 0.24 so that the road is not buried there.
        const float px = cx + e * span / 2.0f, gx = px + 31.0f * e, gy = Valley::Height(gx, z) + 0.24f;
        // The ramp road down to the bank, its side walls and the abutment.
        m.Tri({px, 12.69f, z - 2.365f}, {px, 12.69f, z + 2.365f}, {gx, gy, z + 2.365f}, path, Up);
        m.Tri({px, 12.69f, z - 2.365f}, {gx, gy, z + 2.365f}, {gx, gy, z - 2.365f}, path, Up);
        for (int k = -1; k <= 1; k += 2) {
            const float fk = static_cast<float>(k);
            const float zk = z + 2.365f * fk;
            m.Tri({px, 12.69f, zk}, {gx, gy, zk}, {gx, gy - 1, zk}, limestone, {0, 0, fk});
            // The wall's lower edge at the bank is 1 under the road and so 0.76 under the ground,
            // which leaves no gap below it.
            m.Tri({px, 12.69f, zk}, {gx, gy - 1, zk}, {px, -1, zk}, limestone, {0, 0, fk});
        }
        m.Box({px - 1.5f * e, -2, z}, {4.8f, 14, 5.3f}, limestone);
    }
}

// Four poles carry three hanging cords with five pennants each. The row takes 0.92 of the span,
// centred on cx, and neighbouring cords share a pole.
void Scenery::BridgeFlags(ScenicMesh& m, float cx, float span, float y, float z) {
    const float length = 0.92f * span, b = length / 3.0f, x0 = cx - 0.46f * span, top = y + 3.8f;
    const glm::vec4 timber = Ink(Valley::Timber);
    ScenicMesh::Reach near(m, 1); // the pennants fade from the far view, their cords and poles sooner
    for (int n = 0; n < 4; ++n) {
        const float xn = x0 + static_cast<float>(n) * b;
        ScenicMesh::Reach fine(m, 0);
        m.Beam({xn, top - 3.9f, z}, {xn, top + 0.15f, z}, 0.14f, timber);
    }
    for (int i = 0; i < 3; ++i) {
        const float xi = x0 + static_cast<float>(i) * b;
        // The cord is a parabola: t * (1 - t) is 0 at both poles and 0.25 halfway, so it hangs at
        // most 0.96 below `top`.
        auto P = [&](float t) { return glm::vec3(xi + b * t, top - 3.85f * t * (1.0f - t), z); };
        for (int j = 0; j < 5; ++j) {
            const glm::vec3 p0 = P(static_cast<float>(j) / 5.0f), p1 = P(static_cast<float>(j + 1) / 5.0f);
            {
                // The braces limit this shorter reach to the cord, so the pennant below gets the
                // longer one again.
                ScenicMesh::Reach fine(m, 0);
                m.Beam(p0, p1, 0.055f, timber);
            }
            // Adding i starts each cord one colour later, so colours also change across a pole:
            // the first cord ends on 0 and the second starts on 1.
            const glm::vec4 c = Ink(Valley::FlagPaper[static_cast<size_t>((i + j) % 4)]);
            const glm::vec3 A = p0 + 0.18f * (p1 - p0), C = p0 + 0.78f * (p1 - p0);
            // The middle of the upper edge is pushed out in z, which folds the pennant along M to
            // T; the second half is darkened to show the crease.
            const glm::vec3 M = (A + C) * 0.5f + glm::vec3(0, 0, 0.11f);
            const glm::vec3 T = M + glm::vec3(0.24f, -1.65f, 0.23f);
            m.Tri(A, M, T, c, {0, 0, -1});
            m.Tri(M, C, T, c * 0.82f, {0, 0, -1});
        }
    }
}

// The tower goes into the caller's mesh m, while the sails get a mesh and object of their own
// because they have to turn. The returned object is the sails only. If it is null, the tower has
// already been added to m.
Engine::SceneObject* Scenery::Mill(ScenicMesh& m, Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& scenery,
                                   const glm::vec3& p) {
    const glm::vec4 cream = Ink(Valley::Cream), tile = Ink(Valley::Tile), timber = Ink(Valley::Timber);
    const glm::vec4 whitewash = Ink(Valley::Whitewash);
    constexpr float Pi = glm::pi<float>();
    for (int i = 0; i < 12; ++i) {
        const float a = static_cast<float>(i) * 2.0f * Pi / 12.0f, b = static_cast<float>(i + 1) * 2.0f * Pi / 12.0f;
        const glm::vec3 ring(std::cos(a), 0, std::sin(a)), next(std::cos(b), 0, std::sin(b));
        const glm::vec3 out = ring + next;
        // The wall narrows from radius 4.1 at the foot to 2.9 at height 11. The roof cone starts
        // there at 3.7, so it overhangs by 0.8, and ends in a point at 15.7.
        m.Tri(p + 4.1f * ring, p + 4.1f * next, p + 2.9f * next + glm::vec3(0, 11, 0), cream, out);
        m.Tri(p + 4.1f * ring, p + 2.9f * next + glm::vec3(0, 11, 0), p + 2.9f * ring + glm::vec3(0, 11, 0), cream, out);
        m.Tri(p + 3.7f * ring + glm::vec3(0, 11, 0), p + 3.7f * next + glm::vec3(0, 11, 0), p + glm::vec3(0, 15.7f, 0), tile, out);
    }

    // The sails, in their own frame: hub at the origin, sails in the x-y plane.
    ScenicMesh sails;
    for (int s = 0; s < 4; ++s) {
        // The four sails stand at 24, 114, 204 and 294 degrees. Each is modelled pointing up and
        // then turned about the hub.
        const glm::quat R = glm::angleAxis(glm::radians(90.0f * static_cast<float>(s) + 24.0f), glm::vec3(0, 0, 1));
        sails.Beam(R * glm::vec3(0), R * glm::vec3(0, 9, 0), 0.3f, timber);
        sails.Tri(R * glm::vec3(0.12f, 2, 0), R * glm::vec3(1.22f, 2.6f, 0), R * glm::vec3(1.96f, 8.7f, 0), whitewash, {0, 0, -1});
        sails.Tri(R * glm::vec3(0.12f, 2, 0), R * glm::vec3(1.96f, 8.7f, 0), R * glm::vec3(0.12f, 8.45f, 0), whitewash, {0, 0, -1});
        // The bars lengthen with the sail, from 1.375 at n = 3 to 1.8 at n = 8, and lie 0.03 in
        // front of the cloth.
        for (int n = 3; n <= 8; ++n) {
            const float fn = static_cast<float>(n);
            sails.Beam(R * glm::vec3(0, fn, -0.03f), R * glm::vec3(0.085f * fn + 1.12f, fn + 0.2f, -0.03f), 0.12f, timber);
        }
    }
    Engine::SceneObject* object = sails.Finish("Linen sails", parent, scenery, 0, true);
    if (object == nullptr) return nullptr;
    // At 9.8 up the tower's radius is about 3.03, so a hub 3.8 out from the axis keeps the sails
    // clear of the wall. Turning about the object's origin turns them about the hub.
    object->SetPosition({p.x, p.y + 9.8f, p.z - 3.8f});
    object->GetScene()->AddBehaviour<MillSails>(object);
    return object;
}

void MillSails::Update() { Turn(Engine::Time::Main().deltaTime); }

// The angle grows with dt, so the speed does not depend on the frame rate. A dt of zero leaves the
// transform untouched.
void MillSails::Turn(float dt) {
    if (dt != 0.0f) Object()->Rotate({0.0f, 0.0f, -DegreesPerSecond * dt});
}

} // namespace Mavowing::Flight

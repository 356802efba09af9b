// Villages of timber-framed chalets with their ground shadows, the two riverside roads and the
// striped crop fields; and the order in which Settlements lays out everything man-made.

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/SceneObject.h"
#include "sim/Mathf.h"
#include "sim/Random.h"
#include "sim/Valley.h"
#include "engine/scene/Mesh.h"
#include "valley/SceneryCollision.h"
#include "valley/SceneryLevels.h"
#include "valley/ScenicMesh.h"
#include "valley/Scenery.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight {
namespace {

glm::vec4 Ink(std::string_view hex) { return Valley::Ink(hex); }
constexpr glm::vec3 Up(0, 1, 0);
constexpr float SceneryCell = 400; // chunks of the scenery mesh: 400 across the valley, 200 along it

// The yaw rotation of a house: yaw 0 keeps +z, 90 turns +z onto +x.
glm::quat Yaw(float degrees) { return glm::angleAxis(glm::radians(degrees), Up); }

} // namespace

// The village centre lies 36 beyond the water's edge on its own bank: Width is half the river, so
// centre plus Width is the edge. An index outside 0 to 8 takes the z of the nearest end of the
// list.
float Scenery::TownX(int village) {
    const float z = Valley::TownZ[static_cast<size_t>(std::clamp(village, 0, 8))];
    return Valley::River(z) + (Valley::Width(z) + 36.0f) * static_cast<float>(Valley::Side(village));
}

// The sway is multiplied by `side` along with the rest, so the two roads mirror each other about
// the river, each running 17 to 23 from the water's edge.
float Scenery::RoadX(float z, int side) {
    return Valley::River(z) + (3.0f * std::sin(0.042f * z) + Valley::Width(z) + 20.0f) * static_cast<float>(side);
}

// Tells whether a point lies on ground taken by the roads, houses or fields. The rectangles are
// written out by hand to match what Settlements lays out, so moving a field or widening a village
// there means changing them here too.
bool Scenery::VillageClearing(float x, float z) {
    const int bank = x > Valley::River(z) ? 1 : -1;
    // Only the road on the point's own bank is tested. The road reaches 1.55 either side of its
    // centre line, so 3 leaves a verge of about 1.45.
    if (std::fabs(x - RoadX(z, bank)) < 3.0f) return true;
    for (int k = 0; k < static_cast<int>(Valley::TownZ.size()); ++k) {
        const float tz = Valley::TownZ[static_cast<size_t>(k)], cx = TownX(k);
        const float s = static_cast<float>(Valley::Side(k));
        if (std::fabs(z - tz) < 35.0f && std::fabs(x - cx) < 29.0f) return true;             // the houses
        if (std::fabs(z - tz - 40.0f) < 12.0f && std::fabs(x - cx) < 25.0f) return true;     // the far field
        // Centred where Settlements puts this crop, 39 away from the river and 26 back. The
        // stripes reach 15 either side and sway by up to 1.4, which 18 covers.
        if (std::fabs(z - tz + 26.0f) < 25.0f && std::fabs(x - cx - 39.0f * s) < 18.0f) return true; // the near field
    }
    return false;
}

// Adds a quad showing one cell of a picture divided two by two. Corners a and b take the cell's
// low v edge, d and c its high one, so walls must be passed bottom edge first or their picture
// turns over.
void Scenery::Print(ScenicMesh& m, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
                    int column, int row, const glm::vec3& normal) {
    // The inset of 0.009 of a cell keeps sampling off the neighbouring cells: column 1 runs from
    // 0.5045 to 0.9955 rather than 0.5 to 1.
    const float ua = (static_cast<float>(column) + 0.009f) / 2, ub = (static_cast<float>(column) + 0.991f) / 2;
    const float va = (static_cast<float>(row) + 0.009f) / 2, vb = (static_cast<float>(row) + 0.991f) / 2;
    const glm::vec4 white(1.0f);
    const glm::vec2 printed(1, 0);
    const int ia = m.Vertex(a, normal, white, {ua, va}, printed);
    const int ib = m.Vertex(b, normal, white, {ub, va}, printed);
    const int ic = m.Vertex(c, normal, white, {ub, vb}, printed);
    const int id = m.Vertex(d, normal, white, {ua, vb}, printed);
    // The winding is chosen from the normal, so callers may pass mirrored corners. House's end
    // wall at +z gives a cross product along +z and keeps a, b, c; the one at -z has the same
    // corner order but the opposite normal, and is flipped.
    if (glm::dot(glm::cross(b - a, c - a), normal) >= 0.0f) {
        m.Indices(ia, ib, ic);
        m.Indices(ia, ic, id);
    } else {
        m.Indices(ia, ic, ib);
        m.Indices(ia, id, ic);
    }
}

void Scenery::House(ScenicMesh& m, const glm::vec3& pos, float w, float l, float h, float angle, int style) {
    const glm::quat yaw = Yaw(angle);
    auto V = [&](float x, float y, float z) { return pos + yaw * glm::vec3(x, y, z); };
    // The roof's rise follows the width, which keeps the pitch alike in all houses: a width of 8
    // gives a rise of 3.28.
    const float hw = w / 2, hl = l / 2, rise = 0.41f * w;
    const bool honey = style % 3 == 0;
    const glm::vec4 gable = Ink(honey ? Valley::Honey : Valley::Whitewash);
    const int roofColumn = honey ? 1 : 0;
    const glm::vec4 timber = Ink(Valley::Timber);

    // Each pass mirrors x and z through `e` and makes one end wall, one side wall, one gable and
    // one roof half, so two passes close the house.
    for (int end = -1; end <= 1; end += 2) {
        const float e = static_cast<float>(end);
        // End wall and side wall, printed.
        Print(m, V(-hw, -0.25f, e * hl), V(hw, -0.25f, e * hl), V(hw, h, e * hl), V(-hw, h, e * hl), 0, 1,
              yaw * glm::vec3(0, 0, e));
        Print(m, V(e * hw, -0.25f, -hl), V(e * hw, -0.25f, hl), V(e * hw, h, hl), V(e * hw, h, -hl), 1, 1,
              yaw * glm::vec3(e, 0, 0));
        // The gable and its timber frame, each timber just proud of the one behind; the thin
        // timbers are drawn only near the camera.
        m.Tri(V(-hw, h, e * hl), V(hw, h, e * hl), V(0, h + rise, e * hl), gable, yaw * glm::vec3(0, 0, e));
        {
            // The braces end this object's life before the roof is added; without them the roof
            // too would be held to the near view.
            ScenicMesh::Reach fine(m, 0);
            m.Beam(V(-hw, h, 1.01f * e * hl), V(hw, h, 1.01f * e * hl), 0.2f, timber);
            m.Beam(V(0, h, 1.015f * e * hl), V(0, h + rise, 1.015f * e * hl), 0.15f, timber);
            for (int j = -1; j <= 1; j += 2) {
                const float fj = static_cast<float>(j);
                // The brace leans inward to 0.16 of the half width at 0.76 of the rise. The gable
                // is still 0.24 of the half width there, so the brace's end stays within it.
                m.Beam(V(0.66f * fj * hw, h, 1.02f * e * hl), V(0.16f * fj * hw, h + 0.76f * rise, 1.02f * e * hl), 0.12f,
                       timber);
            }
        }
        // The roof half on this side, overhanging the eaves and the gables, and its eave beam.
        Print(m, V(e * (hw + 0.52f), h - 0.12f, -(hl + 0.48f)), V(e * (hw + 0.52f), h - 0.12f, hl + 0.48f),
              V(0, h + rise + 0.14f, hl + 0.48f), V(0, h + rise + 0.14f, -(hl + 0.48f)), roofColumn, 0,
              yaw * glm::normalize(glm::vec3(e * rise, hw, 0)));
        {
            ScenicMesh::Reach fine(m, 0);
            m.Beam(V(e * (hw + 0.52f), h - 0.12f, -(hl + 0.48f)), V(e * (hw + 0.52f), h - 0.12f, hl + 0.48f), 0.19f, timber);
        }
    }
    // The chimney stands square to the world, not turned with the house.
    const glm::vec3 c = V(0.42f * hw, h + 0.45f * rise, 0.42f * hl);
    ScenicMesh::Reach near(m, 1);
    // At 0.42 of the half width the roof stands about 0.58 of the rise above the walls, while `c`
    // is at 0.45, so the stack comes up through the roof.
    m.Box(c, {0.7f, 0.65f * rise + 0.85f, 0.8f}, Ink(Valley::Limestone));
    m.Box(c + glm::vec3(0, 0.65f * rise + 0.8f, 0), {0.94f, 0.25f, 1.04f}, timber);
}

// Lays a soft-edged shadow from a centre point, a ring of eight full-strength points and a clear
// ring 0.95 farther out. Every point takes its own ground height, so the shadow follows the slope.
void Scenery::HouseShadow(ScenicMesh& mesh, const glm::vec2& p, float w, float l, float h, float yaw) {
    const glm::quat turn = Yaw(yaw);
    // The shadow's length grows with the wall height: h = 5 moves the far side by 4.2 in x and
    // 2.16 in z.
    const glm::vec2 shift = glm::vec2(0.7f, 0.36f) * (1.2f * h);
    const glm::vec4 white(1.0f), clear(0.0f);
    const glm::vec2 blob(1, 0);
    int inner[8], outer[8];
    for (int k = 0; k < 8; ++k) {
        const float angle = glm::radians(45.0f * static_cast<float>(k));
        // Clamping pushes the circle out into a near rectangle: at 0 degrees 1.38 becomes 1, and
        // at 45 degrees both factors are about 0.98.
        const float cx = std::clamp(1.38f * std::cos(angle), -1.0f, 1.0f);
        const float cz = std::clamp(1.38f * std::sin(angle), -1.0f, 1.0f);
        const glm::vec3 turned = turn * glm::vec3(cx * 0.52f * w, 0, cz * 0.52f * l);
        glm::vec2 v(turned.x, turned.z);
        // Only the points on the far side move, so the outline stretches from the house's foot
        // instead of sliding away from it.
        if (0.7f * v.x + 0.36f * v.y > 0.0f) v += shift; // the side away from the sun
        const float length = glm::length(v);
        const glm::vec2 dir = length > 0.00001f ? v / length : glm::vec2(0.0f);
        inner[k] = mesh.Vertex(Valley::Point(p.x + v.x, p.y + v.y, 0.2f), Up, white, {0, 0}, blob);
        outer[k] = mesh.Vertex(Valley::Point(p.x + v.x + 0.95f * dir.x, p.y + v.y + 0.95f * dir.y, 0.2f), Up, clear, {0, 0}, blob);
    }
    const int centre = mesh.Vertex(Valley::Point(p.x, p.y, 0.2f), Up, white, {0, 0}, blob);
    for (int k = 0; k < 8; ++k) {
        // The wrap joins point 7 back to point 0 and closes the ring. This vertex order makes the
        // triangles face up.
        const int n = (k + 1) % 8;
        mesh.Indices(inner[k], centre, inner[n]);
        mesh.Indices(inner[k], inner[n], outer[n]);
        mesh.Indices(inner[k], outer[n], outer[k]);
    }
}

// Each piece ends at the z and x where the next begins, so the ribbon has no gaps. The last piece
// may run past `z1` when the length is not a whole number of pieces. The lift of 0.14 keeps the
// road below the house shadows at 0.2.
void Scenery::Road(ScenicMesh& m, float z0, float z1, int side) {
    const glm::vec4 path = Ink(Valley::PathColor);
    for (; z0 < z1; z0 += RoadPiece) {
        const float xa = RoadX(z0, side), xb = RoadX(z0 + RoadPiece, side);
        const glm::vec3 A = Valley::Point(xa - 1.55f, z0, 0.14f), B = Valley::Point(xa + 1.55f, z0, 0.14f);
        const glm::vec3 C = Valley::Point(xb + 1.55f, z0 + RoadPiece, 0.14f), D = Valley::Point(xb - 1.55f, z0 + RoadPiece, 0.14f);
        m.Tri(A, B, C, path, Up);
        m.Tri(A, C, D, path, Up);
    }
}

// Covers x - 15 to x + 15 in twelve stripes and z - 13 to z + 12 in five pieces, each corner set
// on the ground.
void Scenery::Crop(ScenicMesh& m, float x, float z, int choice) {
    const glm::vec4 c = Ink(choice % 2 != 0 ? "98AD55" : "C1A358");
    const float z0 = z - 13.0f;
    for (int i = 0; i < 12; ++i) {
        const glm::vec4 colour = i % 2 == 0 ? c : c * 0.91f;
        for (int o = 0; o <= 20; o += 5) {
            const float za = z0 + static_cast<float>(o);
            // The sway is taken once per piece, so each piece is straight and the next steps
            // sideways, by at most about 0.28.
            const float sway = 1.4f * std::sin(0.04f * za);
            const float left = x - 15.0f + 2.5f * static_cast<float>(i) + sway, right = left + 2.49f;
            const glm::vec3 a = Valley::Point(left, za, 0.21f), b = Valley::Point(right, za, 0.21f);
            const glm::vec3 cc = Valley::Point(right, za + 5, 0.21f), d = Valley::Point(left, za + 5, 0.21f);
            m.Tri(a, b, cc, colour, Up);
            m.Tri(a, cc, d, colour, Up);
        }
    }
    // The fence along the near edge: seven posts and six rails, drawn only near the camera.
    const glm::vec4 timber = Ink(Valley::Timber);
    ScenicMesh::Reach fine(m, 0);
    for (int j = 0; j <= 6; ++j) {
        const glm::vec3 post = Valley::Point(x - 14.0f + 4.0f * static_cast<float>(j), z0, 0.1f);
        m.Box(post, {0.22f, 1.25f, 0.22f}, timber);
        // The rail ends at the next post's place, x - 10 + 4j, and at 0.9, which is the post's 0.1
        // plus 0.8, so it follows the ground from post to post. The last post has no next one.
        if (j < 6) m.Beam(post + glm::vec3(0, 0.8f, 0), Valley::Point(x - 10.0f + 4.0f * static_cast<float>(j), z0, 0.9f), 0.16f, timber);
    }
}

Engine::MeshCollider* ValleyMeshes::Settlements(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& scenery,
                                                const std::shared_ptr<Engine::Material>& shade) {
    ScenicMesh m, shadows;
    // One seeded sequence serves the houses and then the boulders, so the valley comes out the
    // same each time. Adding, removing or reordering a draw changes everything placed after it.
    SeededRandom random(Scenery::SettlementSeed);
    auto R = [&](float a, float b) { return random.Range(a, b); };

    Scenery::Road(m, Scenery::RoadStart, Scenery::RoadEnd, +1);
    Scenery::Road(m, Scenery::RoadStart, Scenery::RoadEnd, -1);

    for (int k = 0; k < static_cast<int>(Valley::TownZ.size()); ++k) {
        const float z = Valley::TownZ[static_cast<size_t>(k)], cx = Scenery::TownX(k);
        for (int i = 0; i < Scenery::HousesPerVillage; ++i) {
            // The draws go into named values one after another because C++ does not fix the order
            // in which function arguments are evaluated.
            const float jx = R(-1.6f, 1.6f), jz = R(-1.2f, 1.2f);
            const float w = R(5.5f, 8.4f), l = R(7, 10), h = R(4.4f, 6.4f);
            float a = R(-22, 29);
            // Odd houses get a quarter turn, so their angles run from 68 to 119 and neighbours do
            // not line up.
            if (i % 2 != 0) a += 90;
            // Houses fill rows of three: i = 5 gives column +1 and row 0, so x is 10.8 above the
            // centre and z is level with it, before the jitter.
            const float x = cx + static_cast<float>(i % 3 - 1) * 10.8f + jx;
            const float zh = z + static_cast<float>(i / 3 - 1) * 12.5f + jz;
            Scenery::House(m, Valley::Point(x, zh), w, l, h, a, k + i);
            // Takes the same place, size and angle as the house, and must keep doing so for the
            // shadow to fit. It goes into a separate mesh because it is drawn with another
            // material.
            Scenery::HouseShadow(shadows, {x, zh}, w, l, h, a);
        }
        const float s = static_cast<float>(Valley::Side(k));
        Scenery::Crop(m, cx + 39.0f * s, z - 26.0f, k);
        // k + 1 gives this field the other crop colour from the one above.
        Scenery::Crop(m, cx + 5.0f * s, z + 43.0f, k + 1);
        if (k == 1 || k == 3 || k == 6) Scenery::Mill(m, parent, scenery, Valley::Point(cx - 18.0f * s, z - 14.0f));
    }
    for (float bz : Valley::BridgeZ) Scenery::Viaduct(m, bz);
    Scenery::PigmentStand(m, -545, -1);
    Scenery::PigmentStand(m, -430, +1);

    for (int n = 0; n < Scenery::BoulderCount; ++n) {
        const float z = R(-1150, 1150);
        const float e = R(-3.4f, 7);
        // Boulders alternate between the banks, from 3.4 inside the water's edge to 7 beyond it.
        const float x = Valley::River(z) + (Valley::Width(z) + e) * (n % 2 != 0 ? -1.0f : 1.0f);
        const glm::vec3 p = Valley::Point(x, z, -0.15f);
        const float r = R(0.42f, 2.5f);
        const float t = r * R(0.48f, 0.93f);
        ScenicMesh::Reach distance(m, r < 1.2f ? 0 : 1); // small stones only near the camera, none far away
        Scenery::Boulder(m, p, r, t, n);
    }

    shadows.Finish(ShadowsName, parent, shade, 0, false);
    std::shared_ptr<Engine::Mesh> mesh = m.Bake(SceneryName);
    if (!mesh || parent == nullptr) return nullptr;
    // Uses the reaches recorded while the pieces were added, so it has to wait until everything is
    // in the mesh.
    SceneryLevels::Apply(*mesh, m.reaches, {SceneryLevels::Near, SceneryLevels::Far}, {SceneryCell, SceneryCell / 2}, 0);
    mesh->releaseAfterUpload = true; // the collider below keeps its own copy of the triangles
    return SceneryCollision::Attach(ScenicMesh::Place(std::move(mesh), SceneryName, parent, scenery, 0, true));
}

} // namespace Mavowing::Flight

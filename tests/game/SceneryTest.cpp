// The valley's scenery: what each builder adds and where, the woods' clearings, the pit stations,
// the collider that paint hits, and the whole valley the same on every build.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/physics/Physics.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "sim/PitMatch.h"
#include "sim/Valley.h"
#include "valley/AirportArt.h"
#include "valley/SceneryCollision.h"
#include "valley/ScenicMesh.h"
#include "valley/Scenery.h"
#include "valley/ValleyMeshes.h"

using namespace Mavowing;
using Flight::AirportArt;
using Flight::Scenery;
using Flight::ScenicMesh;
using Flight::Valley;
using Flight::ValleyMeshes;

namespace {

// Meshes hold their vertex colours as Color32, so the ink goes through the same conversion before
// the comparison. Both sides are then rounded alike and the match can be exact, with no tolerance.
bool SameColour(const Engine::Color32& c, std::string_view hex) { return c == Engine::ToColor32(Valley::Ink(hex)); }

// The whole desktop valley, built once for every test of the suite.
class BuiltValley : public ::testing::Test {
protected:
    // GoogleTest runs this once before the suite's first test. The tests share the result, so a
    // test may read the valley but must not change it; the two tests that need another build make
    // it in a scene of their own.
    static void SetUpTestSuite() {
        scene = new Engine::Scene;
        parent = scene->CreateObject("Valley");
        auto m = std::make_shared<Engine::Material>(nullptr);
        // One material fills all five slots, because the suite looks at geometry, names and
        // colours and not at how a surface is drawn.
        collider = ValleyMeshes::Make(parent, m, m, m, m, m, false);
        // A borrowed pointer: the renderer inside the scene keeps the mesh alive, so this is good
        // only until TearDownTestSuite deletes the scene.
        scenery = parent->FindChild(ValleyMeshes::SceneryName)->meshRenderer->mesh.get();
    }
    // parent, collider and scenery all point into this scene, so none of them may be used once it
    // is deleted.
    static void TearDownTestSuite() {
        delete scene;
        scene = nullptr;
    }
    static Engine::Physics& World() { return *collider->World(); }
    // The first thing a paint drop of radius 0.16 meets flying from `from` along `direction`.
    static bool Drop(const glm::vec3& from, const glm::vec3& direction, float distance, Engine::RaycastHit& hit) {
        // With room for one hit the count is 0 or 1. When nothing is met, the caller's hit keeps
        // its old contents, so read it only after a true result.
        Engine::RaycastHit hits[1];
        const int n = World().SphereCast(from, 0.16f, direction, distance, hits);
        if (n > 0) hit = hits[0];
        return n > 0;
    }

    // GoogleTest makes a new fixture object for each test, so what is to outlive a single test has
    // to be static.
    static Engine::Scene* scene;
    static Engine::SceneObject* parent;
    static Engine::MeshCollider* collider;
    static const Engine::Mesh* scenery;
};
Engine::Scene* BuiltValley::scene = nullptr;
Engine::SceneObject* BuiltValley::parent = nullptr;
Engine::MeshCollider* BuiltValley::collider = nullptr;
const Engine::Mesh* BuiltValley::scenery = nullptr;

// One hash over every vertex array and index list of the valley's meshes, in scene order.
std::uint64_t ValleyHash(const Engine::SceneObject* parent) {
    std::uint64_t h = 1469598103934665603ull;
    auto bytes = [&](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        // The FNV-1a step: xor one byte in, then multiply, with the unsigned product wrapping at
        // 64 bits. Order counts, so the same triangles emitted in another sequence also give
        // another hash.
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    // Only direct children are visited, and their order goes into the hash: a build that adds its
    // objects in a different order does not match.
    for (const Engine::SceneObject* child : parent->Children()) {
        // A child without a mesh adds nothing to the hash, not even its name.
        if (child->meshRenderer == nullptr || !child->meshRenderer->mesh) continue;
        const Engine::Mesh& m = *child->meshRenderer->mesh;
        bytes(child->name.data(), child->name.size());
        // Raw float bytes are hashed, so the comparison is bit for bit: a difference in the last
        // place, or -0 in place of 0, shows up.
        bytes(m.positions.data(), m.positions.size() * sizeof(glm::vec3));
        bytes(m.normals.data(), m.normals.size() * sizeof(glm::vec3));
        bytes(m.colors.data(), m.colors.size() * sizeof(Engine::Color32));
        bytes(m.uv0.data(), m.uv0.size() * sizeof(glm::vec2));
        bytes(m.uv1.data(), m.uv1.size() * sizeof(glm::vec2));
        bytes(m.indices.data(), m.indices.size() * sizeof(std::uint32_t));
        // The coarser levels share the vertex arrays above, so their index lists are all that is
        // left to add. The distances at which they take over are not hashed.
        for (const Engine::MeshLod& lod : m.lods) bytes(lod.indices.data(), lod.indices.size() * sizeof(std::uint32_t));
        const glm::vec3 at = child->Position();
        bytes(&at, sizeof at);
    }
    return h;
}

} // namespace

// ---- villages, roads and fields -------------------------------------------------------------------

TEST(Settlements, VillagesStandOnAlternateBanksBesideTheRiver) {
    for (int k = 0; k < 9; ++k) {
        const float z = Valley::TownZ[static_cast<size_t>(k)];
        // The village centre stands 36 beyond the water's edge, on the side of smaller x for even
        // k. With a half width of 20, village 0 lies 56 below the river's x and village 1 lies 56
        // above it.
        const float expected = Valley::River(z) + (Valley::Width(z) + 36) * (k % 2 == 0 ? -1.0f : 1.0f);
        EXPECT_FLOAT_EQ(Scenery::TownX(k), expected) << k;
    }
    EXPECT_LT(Scenery::TownX(0), Valley::River(-838));
    EXPECT_GT(Scenery::TownX(5), Valley::River(42));
}

TEST(Settlements, ClearingsCoverRoadsVillagesAndFieldsButNotTheRiver) {
    for (float z : {-1000.0f, -620.0f, 200.0f, 900.0f}) {
        // The second argument of RoadX picks the bank, so both roads are tried at each z, while
        // the river's own centre line between them must stay outside the clearing.
        EXPECT_TRUE(Scenery::VillageClearing(Scenery::RoadX(z, 1), z)) << z;
        EXPECT_TRUE(Scenery::VillageClearing(Scenery::RoadX(z, -1), z)) << z;
        EXPECT_FALSE(Scenery::VillageClearing(Valley::River(z), z)) << z;
    }
    // Village 3 has an odd index and so stands on the bank of larger x; adding to cx therefore
    // moves away from the river.
    const float cx = Scenery::TownX(3), z = Valley::TownZ[3];
    EXPECT_TRUE(Scenery::VillageClearing(cx, z));                // the houses
    EXPECT_TRUE(Scenery::VillageClearing(cx, z + 40));           // the far field
    EXPECT_TRUE(Scenery::VillageClearing(cx + 39, z - 26));      // the near field, away from the river
    EXPECT_FALSE(Scenery::VillageClearing(cx + 300, z));
}

TEST(Settlements, EachRoadHasSevenHundredPiecesAGroundDistanceAboveTheGround) {
    ScenicMesh m;
    Scenery::Road(m, Scenery::RoadStart, Scenery::RoadEnd, +1);
    // 700 pieces of two triangles with three indices each come to 4200 indices.
    ASSERT_EQ(m.indices.size(), 700u * 2 * 3);
    // A stride of 97 keeps the test short, and as it shares no factor with 4 or 6 the samples
    // don't keep landing on the same corner of a piece.
    for (size_t i = 0; i < m.points.size(); i += 97) {
        const glm::vec3& p = m.points[i];
        // The height is taken at the vertex's own x and z, so the road has to follow the ground at
        // its edges too and not just along its middle.
        EXPECT_NEAR(p.y, Valley::Height(p.x, p.z) + 0.14f, 1e-3f);
        EXPECT_GT(m.normals[i].y, 0.0f);
    }
}

TEST(Settlements, HouseStylePicksItsGablesAndRoofPrint) {
    struct Case {
        int style;
        std::string_view gable;
        float roofU; // first-channel u at the roof's first corner
    } cases[] = {{3, Valley::Honey, (1 + 0.009f) / 2}, {4, Valley::Whitewash, 0.009f / 2}};
    // Style 3 starts its roof print in the right half of the picture, at u = 1.009 / 2 = 0.5045,
    // and style 4 in the left half, at 0.0045. The 0.009 is a small inset from the edge of the
    // half.
    for (const Case& c : cases) {
        ScenicMesh m;
        Scenery::House(m, {0, 0, 0}, 6, 8, 5, 0, c.style);
        // The first end: end wall (4), side wall (4), then the gable's three vertices.
        EXPECT_TRUE(SameColour(m.colors[8], c.gable)) << c.style;
        // The roof half comes after the gable (3) and four timbers (4 x 24 vertices).
        const size_t roof = 8 + 3 + 4 * 24;
        // An offset of (1, 0) marks a vertex as printed; the tests below tell prints from plain
        // paper by the same x > 0.5.
        EXPECT_EQ(m.offsets[roof], glm::vec2(1, 0)) << c.style;
        EXPECT_FLOAT_EQ(m.uvs[roof].x, c.roofU) << c.style;
        // v is 0.0045 for both styles, so u alone tells the two roof prints apart.
        EXPECT_FLOAT_EQ(m.uvs[roof].y, 0.009f / 2) << c.style;
    }
}

// A far house keeps its walls and both roof halves at every level of detail; only the timbers
// (and, one level on, the chimney) drop out.
TEST(Settlements, RoofsReachEveryLevelAndTimbersOnlyTheNearest) {
    ScenicMesh m;
    Scenery::House(m, {0, 0, 0}, 6, 8, 5, 0, 1);
    // reaches holds one entry per triangle while indices holds three, so triangle t owns indices
    // 3t to 3t + 2. The loop below relies on this.
    ASSERT_EQ(m.reaches.size() * 3, m.indices.size());
    int roof = 0, fine = 0;
    for (size_t t = 0; t < m.reaches.size(); ++t) {
        const glm::vec3 &a = m.points[m.indices[3 * t]], &b = m.points[m.indices[3 * t + 1]], &c = m.points[m.indices[3 * t + 2]];
        const bool printed = m.offsets[m.indices[3 * t]].x > 0.5f;
        // Walls carry prints as well, so the height has to separate them: a triangle counts as
        // roof only if its highest corner is above 5.5. The count of 4 after the loop would fail
        // if a wall got through.
        if (printed && std::max({a.y, b.y, c.y}) > 5.5f) {
            ++roof;
            EXPECT_EQ(ScenicMesh::AlwaysDrawn, m.reaches[t]) << "roof triangle " << t;
        }
        // The comparison adds 1 for a triangle with reach 0, one that is in the nearest level
        // only.
        fine += m.reaches[t] == 0;
    }
    EXPECT_EQ(4, roof) << "two printed halves of two triangles";
    EXPECT_GT(fine, 0) << "the timbers are drawn near only";
}

TEST(Settlements, PrintedWallsFaceOutOfTheHouseAndReachBelowItsGroundPoint) {
    ScenicMesh m;
    // The turn of 37 and the ground point away from the origin make sure that the facing holds for
    // a house that lines up with no axis.
    Scenery::House(m, {10, 2, -4}, 6, 8, 5, 37, 1);
    float lowest = 1e9f;
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        const glm::vec3 &a = m.points[m.indices[t]], &b = m.points[m.indices[t + 1]], &c = m.points[m.indices[t + 2]];
        // The winding of the corners gives this normal. It is not normalised, which does no harm
        // because only the sign of the result below is used.
        const glm::vec3 n = glm::cross(b - a, c - a);
        // Measured from the house's ground point, so that its horizontal part points outward from
        // the middle of the house.
        const glm::vec3 centre = (a + b + c) / 3.0f - glm::vec3(10, 2, -4);
        if (m.offsets[m.indices[t]].x > 0.5f) {
            // A wall's normal is level, so the dot product decides: a wall 3 out along x with a
            // normal along +x gives a positive value, and the reversed winding a negative one. A
            // roof half leans upward, and its n.y adds to the sum.
            EXPECT_GT(glm::dot(n, glm::vec3(centre.x, 0, centre.z)) + n.y, 0.0f) << "a print faces inward";
        }
        lowest = std::min({lowest, a.y, b.y, c.y});
    }
    // The ground point is at y = 2, so the walls end at 1.75. The extra 0.25 keeps a wall's foot
    // covered where the ground dips beneath it.
    EXPECT_FLOAT_EQ(lowest, 2 - 0.25f);
}

TEST(Settlements, HouseShadowFadesFromAWhiteCentreToAClearRim) {
    ScenicMesh m;
    Scenery::HouseShadow(m, {0, 300}, 6, 8, 5, 20);
    ASSERT_EQ(m.VertexCount(), 17);
    // Eight sectors of three triangles: one from the centre to the inner ring and two for the band
    // out to the rim. That fits the 17 vertices: two rings of eight and the centre.
    ASSERT_EQ(m.indices.size(), 8u * 3 * 3);
    for (int k = 0; k < 8; ++k) {
        // The rings alternate in the vertex list: even indices are the opaque inner ring, odd ones
        // the clear rim. The fade comes from blending between the two alphas.
        EXPECT_EQ(m.colors[static_cast<size_t>(2 * k)].a, 255);
        EXPECT_EQ(m.colors[static_cast<size_t>(2 * k + 1)].a, 0);
    }
    // The blob reaches farther on the side away from the sun.
    float toward = 0, away = 0;
    for (const glm::vec3& p : m.points) {
        // Distance from the house at (0, 300) along the shadow's direction. (0.7, 0.36) is about
        // 0.79 long and not a unit vector, so the values are scaled, but by the same factor on
        // both sides.
        const float along = 0.7f * p.x + 0.36f * (p.z - 300);
        toward = std::min(toward, along);
        away = std::max(away, along);
    }
    // toward is zero or negative, so -toward is the reach on the sunny side. A margin of 3 in this
    // scaled measure is about 3.8 on the ground.
    EXPECT_GT(away, -toward + 3);
}

TEST(Settlements, CropIsThirtyByTwentyFiveWithAFence) {
    // The parts add up to 120 stripe, 70 post and 48 rail triangles, 238 in all.
    ScenicMesh m;
    Scenery::Crop(m, 200, 100, 1);
    // 60 stripe pieces, 7 posts, 6 rails.
    EXPECT_EQ(m.indices.size() / 3, 60u * 2 + 7 * 10 + 6 * 8);
    EXPECT_TRUE(SameColour(m.colors[0], "98AD55"));
    // The ink is darkened first and rounded to bytes afterwards; doing it the other way round
    // could miss by one step in a channel.
    EXPECT_EQ(m.colors[30], Engine::ToColor32(Valley::Ink("98AD55") * 0.91f)); // the second stripe is darker
}

// ---- arches, flags and windmills --------------------------------------------------------------------

TEST(Landmarks, BridgeDeckLiesAtTheSameHeightWhateverTheRiverWidth) {
    for (float z : Valley::BridgeZ) {
        ScenicMesh m;
        Scenery::Viaduct(m, z);
        float top = -1e9f, minX = 1e9f, maxX = -1e9f;
        for (size_t i = 0; i < m.points.size(); ++i) {
            const glm::vec3& p = m.points[i];
            // The deck is found by its look: cream, facing up and above 12. The height limit keeps
            // out the cream parts lower down on the bridge.
            if (SameColour(m.colors[i], Valley::Cream) && m.normals[i].y > 0.99f && p.y > 12) {
                top = std::max(top, p.y);
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
            }
        }
        EXPECT_FLOAT_EQ(top, 12.7f) << z;
        // The deck reaches 9.5 past the water's edge on each side, so a half width of 20 gives a
        // deck of 59. Its length follows the river while its height stays fixed.
        EXPECT_NEAR(maxX - minX, 2 * Valley::Width(z) + 19, 1e-3f) << z;
    }
}

TEST(Landmarks, BridgeRampsComeDownOntoTheBanks) {
    for (float z : Valley::BridgeZ) {
        ScenicMesh m;
        Scenery::Viaduct(m, z);
        // A ramp starts 8 beyond the water's edge and runs 31 outward, so its far end lies Width +
        // 39 from the river's centre line.
        const float cx = Valley::River(z), reach = Valley::Width(z) + 8 + 31;
        int ends = 0;
        for (size_t i = 0; i < m.points.size(); ++i) {
            const glm::vec3& p = m.points[i];
            // The inner fabs folds both banks into one distance, so this keeps the path-coloured
            // vertices at the far end of either ramp and skips the others.
            if (!SameColour(m.colors[i], Valley::PathColor) || std::fabs(std::fabs(p.x - cx) - reach) > 1e-3f) continue;
            // Each corner is compared with the ground at its own x, since the two banks need not
            // be equally high.
            EXPECT_NEAR(p.y, Valley::Height(p.x, z) + 0.24f, 1e-3f) << z;
            ++ends;
        }
        EXPECT_EQ(ends, 2 * 3) << z; // each ramp: its two far corners, one of them in both triangles
    }
}

TEST(Landmarks, OnlyTheTwoSouthernBridgesCarryPennants) {
    auto pennants = [](float z) {
        ScenicMesh m;
        Scenery::Viaduct(m, z);
        int n = 0;
        for (const Engine::Color32& c : m.colors) n += SameColour(c, Valley::FlagPaper[0]);
        return n;
    };
    EXPECT_GT(pennants(-777), 0);
    EXPECT_GT(pennants(-452), 0);
    EXPECT_EQ(pennants(-245), 0);
}

TEST(Landmarks, PennantColoursRunAlongTheCords) {
    ScenicMesh m;
    // Vertices are not shared here, so a triangle takes three entries in colors and the positions
    // below can be worked out from triangle counts.
    Scenery::BridgeFlags(m, 0, 60, 12.9f, 0);
    // Per pole 8 triangles; per cord piece a cord beam (8) and two pennant triangles.
    const size_t poles = 4 * 8 * 3;
    // A piece takes 30 vertices, the first 24 of them for the cord beam, and there are five pieces
    // to a cord. Cord 1, piece 2 is the eighth piece, so its pennant starts at 96 + 7 * 30 + 24 =
    // 330.
    auto pennant = [&](int cord, int piece) { return m.colors[poles + static_cast<size_t>(cord * 5 + piece) * 30 + 24]; };
    // The colour is (cord + piece) mod 4, so the second cord runs one step ahead of the first: its
    // piece 3 gives 4 mod 4 = 0.
    const int first[5] = {0, 1, 2, 3, 0}, second[5] = {1, 2, 3, 0, 1};
    for (int j = 0; j < 5; ++j) {
        EXPECT_TRUE(SameColour(pennant(0, j), Valley::FlagPaper[static_cast<size_t>(first[j])])) << j;
        EXPECT_TRUE(SameColour(pennant(1, j), Valley::FlagPaper[static_cast<size_t>(second[j])])) << j;
    }
}

TEST(Landmarks, ThreeMillsTurnTheirSailsOnceEveryTwentyFourSeconds) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Valley");
    auto m = std::make_shared<Engine::Material>(nullptr);
    // Settlements is called by itself, since the mills need none of the rest of the valley.
    ValleyMeshes::Settlements(parent, m, m);
    int mills = 0;
    for (Engine::SceneObject* child : parent->Children()) {
        if (child->name != "Linen sails") continue;
        ++mills;
        // at(0) throws if the sails have no behaviour, and the cast gives null if the first one is
        // of another type; the assertion then ends the test before spinner is used.
        auto* spinner = dynamic_cast<Flight::MillSails*>(child->behaviours.at(0));
        ASSERT_NE(spinner, nullptr);
        const glm::vec3 blade = child->TransformDirection({0, 1, 0});
        // 480 steps of 0.05 s make 24 s at 15 degrees a second. Small steps also show that the
        // angle doesn't drift as the turns add up.
        for (int i = 0; i < 480; ++i) spinner->Turn(0.05f); // 24 s
        EXPECT_NEAR(glm::dot(child->TransformDirection({0, 1, 0}), blade), 1.0f, 1e-4f);
        // 6 s at 15 degrees a second is 90 degrees, which leaves the blade square to where it
        // began, so the dot product drops to 0.
        spinner->Turn(6.0f); // a quarter turn, clockwise seen from the front (-z)
        EXPECT_NEAR(glm::dot(child->TransformDirection({0, 1, 0}), blade), 0.0f, 1e-3f);
        spinner->Turn(0.0f);
    }
    EXPECT_EQ(mills, 3);
}

// ---- boulders and pigment stands -------------------------------------------------------------------------

TEST(RiverStones, BoulderColourApexAndFootRing) {
    auto colourOf = [](int seed) {
        ScenicMesh m;
        Scenery::Boulder(m, {0, 0, 0}, 1, 1, seed);
        return m.colors[0];
    };
    // Seeds 0 and 13 give the same colour and seed 12 a different one, so a boulder's ink follows
    // from its seed alone.
    EXPECT_EQ(colourOf(0), colourOf(13));
    EXPECT_TRUE(SameColour(colourOf(0), Valley::Shingle));
    EXPECT_TRUE(SameColour(colourOf(12), Valley::Stone));

    ScenicMesh m;
    const glm::vec3 p(5, 2, -3);
    Scenery::Boulder(m, p, 2, 1.5f, 7);
    // The tests on the built valley find boulders by counting back 63 vertices for each from the
    // mesh's end, so a change to this number has to be made there too.
    EXPECT_EQ(m.VertexCount(), 63);
    float top = -1e9f, bottom = 1e9f;
    for (const glm::vec3& q : m.points) {
        top = std::max(top, q.y);
        bottom = std::min(bottom, q.y);
    }
    // With the point at y = 2 and a height of 1.5, the apex is at 3.5 and the foot ring lies level
    // with the point itself.
    EXPECT_FLOAT_EQ(top, p.y + 1.5f);
    EXPECT_FLOAT_EQ(bottom, p.y);
}

TEST(RiverStones, TinLidAndSockRings) {
    ScenicMesh tin;
    Scenery::PigmentTin(tin, {1, 2, 3}, 0.54f, 0.7f, Valley::Ink("DA627A"), Valley::Ink("C6A162"));
    float top = -1e9f;
    for (const glm::vec3& q : tin.points) top = std::max(top, q.y);
    // The tin's base is at y = 2, so this measures the lid's top above the base: 0.88 for a tin of
    // height 0.7, leaving 0.18 for what sits on top.
    EXPECT_NEAR(top - 2, 0.88f, 1e-5f);

    // The sock's mouth ring: the first skin quad's corners lie 1.06 from T + 1.35 axis.
    ScenicMesh stand;
    Scenery::PigmentStand(stand, -545, -1);
    // Works out the stand's foot again from the river: 10 beyond the water's edge, on the side of
    // smaller x because the stand was built with side -1.
    const glm::vec3 P = Valley::Point(Valley::River(-545) - (Valley::Width(-545) + 10), -545, -0.18f);
    // The mouth's centre is 11 up the mast and 1.35 out along the sock's axis. The axis has to be
    // normalised first, or 1.35 would not be a true distance.
    const glm::vec3 mouth = P + glm::vec3(0, 11, 0) + 1.35f * glm::normalize(glm::vec3(-0.82f, 0.04f, 0.57f));
    // After the footing (30), the mast (24) and two collars (48), the first skin triangle.
    const size_t skin = 30 + 24 + 48;
    // skin is 30 + 24 + 48 = 102, so this vertex is the right one only while the footing, the mast
    // and the collars keep their sizes and are added before the sock.
    EXPECT_NEAR(glm::length(stand.points[skin] - mouth), 1.06f, 1e-4f);
    EXPECT_TRUE(SameColour(stand.colors[skin], "DA627A")); // pink on the left bank
}

// ---- the whole valley -------------------------------------------------------------------------------

TEST_F(BuiltValley, SceneryIsOneWideMeshAndItsShadowsAnother) {
    EXPECT_EQ(scenery->indexFormat, Engine::IndexFormat::UInt32);
    // More vertices than 16-bit indices are allowed to address here, which is why the format above
    // has to be UInt32.
    EXPECT_GT(scenery->VertexCount(), ScenicMesh::MaxShortVertices);
    const Engine::SceneObject* shadows = parent->FindChild(ValleyMeshes::ShadowsName);
    ASSERT_NE(shadows, nullptr);
    // 90 blobs of the 17 vertices that HouseShadow adds make 1530. They are kept out of the
    // scenery mesh so that they cast no shadow themselves.
    EXPECT_EQ(shadows->meshRenderer->mesh->VertexCount(), 90 * 17);
    EXPECT_FALSE(shadows->meshRenderer->castShadows);
    EXPECT_TRUE(parent->FindChild(ValleyMeshes::SceneryName)->meshRenderer->castShadows);
    ASSERT_NE(collider, nullptr);
    // Paint has to hit what is seen close up, so the collider takes the triangles of the full list
    // and not those of a coarser level.
    EXPECT_EQ(collider->TriangleCount(), static_cast<int>(scenery->TriangleCount()));
}

TEST_F(BuiltValley, BouldersLineBothBanksSunkIntoTheGround) {
    // The boulders are the mesh's last 1200 x 63 vertices; each one's first vertex is on its foot ring.
    const int first = scenery->VertexCount() - Scenery::BoulderCount * 63;
    int left = 0, right = 0;
    for (int n = 0; n < Scenery::BoulderCount; ++n) {
        // The apex, the boulder's highest vertex, stands over its point.
        glm::vec3 apex(0, -1e9f, 0);
        // The bank distance is measured at the apex, because the foot ring's vertices lie a radius
        // away from the boulder's point and would blur the limits.
        for (int v = 0; v < 63; ++v) {
            const glm::vec3& q = scenery->positions[static_cast<size_t>(first + n * 63 + v)];
            if (q.y > apex.y) apex = q;
        }
        // Distance past the water's edge, negative when the boulder stands in the river: 25 from
        // the centre line with a half width of 20 gives 5, and 18 gives -2.
        const float bank = std::fabs(apex.x - Valley::River(apex.z)) - Valley::Width(apex.z);
        ASSERT_GE(bank, -3.4f - 1e-3f) << n;
        ASSERT_LE(bank, 7.0f + 1e-3f) << n;
        ASSERT_GE(apex.z, -1150.0f);
        ASSERT_LE(apex.z, 1150.0f);
        (apex.x < Valley::River(apex.z) ? left : right) += 1;
    }
    EXPECT_EQ(left, 600); // odd boulders on the left bank, even on the right
    EXPECT_EQ(right, 600);
}

TEST_F(BuiltValley, WoodsKeepOffBanksClearingsAndPads) {
    int trees = 0, understory = 0;
    int inClearStrip = 0;
    bool reedInGap = false;
    for (const Engine::SceneObject* child : parent->Children()) {
        // rfind with position 0 can match only at the very start, so this is a test for the name's
        // prefix.
        if (child->name.rfind("Paper groves ", 0) != 0) continue;
        const Engine::Mesh& m = *child->meshRenderer->mesh;
        // A plant is four vertices that all share its ground point, as the woodland test below
        // shows, so the first one of each four is enough to place it.
        for (size_t v = 0; v + 3 < m.positions.size(); v += 4) {
            const glm::vec3 g = m.positions[v];
            const float x = g.x, z = g.z;
            // The species from the atlas cell: row 1 holds spruce, linden and cherry.
            const glm::vec2 uv = m.uv0[v];
            const int column = static_cast<int>(uv.x * 3), row = uv.y > 0.5f ? 1 : 0;
            // The picture has three columns and two rows with species 0 to 2 in the upper one,
            // where v is above 0.5. uv (0.0007, 0.501) gives column 0, row 1 and species 0;
            // (0.9993, 0.499) gives column 2, row 0 and species 5.
            const int species = (1 - row) * 3 + column;
            const bool layer = m.normals[v].z < -0.5f;
            // Quads whose normal points toward -z are passed over, so they enter neither the
            // counts nor the distance checks.
            if (layer) continue;
            for (int p = 0; p < 8; ++p) {
                const glm::vec3 port = Flight::PitMatch::PortPosition(p);
                // 44 is also the radius of a pad, as the pit station test has it, so a plant may
                // stand at the rim but not on the pad.
                ASSERT_GE(glm::length(glm::vec2(x - port.x, z - port.z)), 44.0f - 1e-3f);
            }
            if (species <= Valley::Birch) {
                ++trees;
                // Only trees are held to this and to the clearings; flowers and reeds may grow
                // closer to the water.
                ASSERT_GE(std::fabs(x - Valley::River(z)) - Valley::Width(z), 5.0f - 1e-3f);
                ASSERT_FALSE(Scenery::VillageClearing(x, z));
            } else {
                ++understory;
                if (z >= -1200 && z < -1102) ++inClearStrip; // clumps of the next strip spread 2 either way
                // The fringe's reeds are 3.1 wide at full tint.
                const bool fringe = species == Valley::Reeds && m.uv1[v + 1].x == 1.55f && m.colors[v].g == 255;
                // The gap reaches 5 either way from the bridge's z of -452.
                if (fringe && z > -457 && z < -447) reedInGap = true;
            }
        }
    }
    std::printf("woods: %d trees, %d flowers and reeds\n", trees, understory);
    // Lower bounds only, so the planting can be tuned without touching the test. They also prove
    // that the checks in the loop had plants to work on.
    EXPECT_GT(trees, 5000);
    EXPECT_GT(understory, 500);
    EXPECT_EQ(inClearStrip, 0) << "the strip at -1200 has no flowers or reeds";
    EXPECT_FALSE(reedInGap) << "the reed fringe leaves the arch at -452 open";
    int groves = 0;
    for (const Engine::SceneObject* child : parent->Children()) groves += child->name.rfind("Paper groves ", 0) == 0;
    EXPECT_EQ(groves, 34);
}

TEST_F(BuiltValley, PaintDropsSplashOnARoofAWallAndAFlag) {
    Engine::RaycastHit hit;
    // Falling onto the middle house of village 2: it lands on the roof, well above the walls' foot.
    const float cx = Scenery::TownX(2), z = Valley::TownZ[2];
    const float ground = Valley::Height(cx, z);
    // The drop starts 40 above the ground and may fall 60, so it cannot stop short of the house.
    ASSERT_TRUE(Drop({cx, ground + 40, z}, {0, -1, 0}, 60, hit));
    EXPECT_GT(hit.point.y, ground + 4.4f);

    // Flying level into the village from the river side: it meets a wall, a near-vertical face.
    const float side = Valley::Side(2);
    // side is the direction from the river toward the village. The drop starts 30 short of the
    // village's middle and may fly 40, low enough at 2 above the ground to meet walls and pass
    // under the roofs.
    ASSERT_TRUE(Drop({cx - 30 * side, ground + 2.0f, z}, {side, 0, 0}, 40, hit));
    EXPECT_LT(std::fabs(hit.normal.y), 0.2f);
    EXPECT_LT(std::fabs(hit.point.x - cx), 18.0f);

    // Flying along the river at the bridge at -777: it meets a pennant hanging in front of the arch.
    const float span = 2 * (Valley::Width(-777) + 8), b = 0.92f * span / 3;
    // b is a third of 92 per cent of the span. Starting 46 per cent left of the river's centre and
    // going half of b to the right gives the middle of the first third, and the last 0.1 moves the
    // drop slightly off it.
    const float x = Valley::River(-777) - 0.46f * span + 0.5f * b + 0.1f;
    ASSERT_TRUE(Drop({x, 15.3f, -800}, {0, 0, 1}, 30, hit));
    // The pennants hang 2.279 in front of the bridge's middle, at z = -779.279. The tolerance
    // leaves room for the drop's own radius of 0.16.
    EXPECT_NEAR(hit.point.z, -777 - 2.279f, 0.4f);
    EXPECT_GT(hit.point.y, 14.0f);

    // High above the valley there is nothing to hit.
    EXPECT_FALSE(Drop({0, 400, 0}, {0, 0, 1}, 100, hit));
}

TEST_F(BuiltValley, BuildsTheSameValleyBitForBit) {
    Engine::Scene again;
    Engine::SceneObject* other = again.CreateObject("Valley");
    // A separate material object makes no difference, since ValleyHash reads names, mesh data and
    // positions only.
    auto m = std::make_shared<Engine::Material>(nullptr);
    ValleyMeshes::Make(other, m, m, m, m, m, false);
    EXPECT_EQ(ValleyHash(other), ValleyHash(parent));
}

// ---- pit stations ------------------------------------------------------------------------------------------

TEST(PitStations, RunwayPadsLieOnThePorts) {
    EXPECT_FALSE(AirportArt::Runway(0, 0));
    EXPECT_FALSE(AirportArt::Runway(360, 0));
    EXPECT_FALSE(AirportArt::Runway(0, -356));
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 p = Flight::PitMatch::PortPosition(i);
        EXPECT_TRUE(AirportArt::Runway(p.x, p.z)) << i;
        // Pins the pad's radius at 44 from both sides: 43.9 from the port is still runway and 44.1
        // no longer is, which also means that no neighbouring pad reaches that spot.
        EXPECT_TRUE(AirportArt::Runway(p.x + 43.9f, p.z)) << i;
        EXPECT_FALSE(AirportArt::Runway(p.x + 44.1f, p.z)) << i;
    }
}

TEST(PitStations, DrumAddsThreeTrianglesASide) {
    ScenicMesh m;
    AirportArt::Drum(m, {0, 0, 0}, 3, 7, glm::vec4(1), 12);
    // 12 sides with three triangles each make 36.
    EXPECT_EQ(m.indices.size(), 36u * 3);
    ScenicMesh none;
    // Zero sides has to leave the mesh empty; a ring with no sides has no angle step to divide a
    // circle by.
    AirportArt::Drum(none, {0, 0, 0}, 3, 7, glm::vec4(1), 0);
    EXPECT_EQ(none.VertexCount(), 0);
}

TEST(PitStations, StationsSitOnTheirPortsFacingTheRingsCentre) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Controller");
    auto m = std::make_shared<Engine::Material>(nullptr);
    // The first and the last port, so an index that is off by one at either end would show.
    for (int i : {0, 7}) {
        Engine::SceneObject* station = AirportArt::Build(parent, m, i, glm::vec4(1, 0, 0, 1));
        ASSERT_NE(station, nullptr);
        // Names count from 1 while ports count from 0: port 0 is Summit 1 and port 7 is Summit 8.
        EXPECT_EQ(station->name, "Summit " + std::to_string(i + 1));
        const glm::vec3 port = Flight::PitMatch::PortPosition(i);
        EXPECT_NEAR(glm::length(station->Position() - port), 0.0f, 1e-4f);
        // Its +z (threshold bars and chevrons) points at the centre of the ring.
        const glm::vec3 forward = station->Forward();
        // The ring is centred on the origin, so the way to its centre is the port's position
        // negated. The height is left out, and a dot product of 1 therefore also asks the station
        // to stand level.
        const glm::vec3 toCentre = glm::normalize(glm::vec3(-port.x, 0, -port.z));
        EXPECT_NEAR(glm::dot(forward, toCentre), 1.0f, 1e-4f) << i;
    }
}

TEST(PitStations, SmallPartsLeaveTheFartherLevelsAndThePadTanksAndHutsStay) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Controller");
    auto m = std::make_shared<Engine::Material>(nullptr);
    const glm::vec4 accent(1, 0, 0.5f, 1);
    Engine::SceneObject* station = AirportArt::Build(parent, m, 2, accent);
    ASSERT_NE(station, nullptr);
    const Engine::Mesh& mesh = *station->meshRenderer->mesh;
    ASSERT_EQ(mesh.lods.size(), 2u);
    // The levels must be in order of distance, nearest first, for the table of parts below to read
    // them as steps.
    EXPECT_LT(mesh.lods[0].fromDistance, mesh.lods[1].fromDistance);
    // Where a list has a vertex of colour `c` inside the box lo..hi (the station's own space).
    auto any = [&](const std::vector<std::uint32_t>& list, const Engine::Color32& c, glm::vec3 lo, glm::vec3 hi) {
        // The search goes through an index list and not through the vertex array, because all
        // levels share the vertices: a part dropped from a level still has its vertices in the
        // mesh, but the level's list no longer names them.
        for (std::uint32_t i : list) {
            const glm::vec3& p = mesh.positions[i];
            if (mesh.colors[i] == c && glm::all(glm::greaterThanEqual(p, lo)) && glm::all(glm::lessThanEqual(p, hi))) return true;
        }
        return false;
    };
    const Engine::Color32 cream = Engine::ToColor32(AirportArt::Paint(AirportArt::Cream));
    const Engine::Color32 navy = Engine::ToColor32(AirportArt::Paint(AirportArt::Navy));
    const Engine::Color32 red = Engine::ToColor32(AirportArt::Paint(AirportArt::Red));
    const Engine::Color32 mint = Engine::ToColor32(AirportArt::Paint(AirportArt::Mint));
    struct Part {
        const char* what;
        Engine::Color32 colour;
        glm::vec3 lo, hi;
        int levels; // the levels of detail it is drawn at beyond the full list
    };
    // Each part is known by its paint and a box around its place, so two parts of one colour, such
    // as the centre dash and the base slab, need boxes that don't overlap.
    const Part parts[] = {
        {"centre dash", cream, {-0.3f, 0.0f, -1.3f}, {0.3f, 0.1f, 1.3f}, 1},
        {"edge light", mint, {12.6f, 0.05f, -1.0f}, {13.4f, 0.3f, 1.0f}, 0},
        {"antenna", navy, {-18.2f, 8.0f, 13.8f}, {-17.8f, 11.7f, 14.2f}, 0},
        {"wind sock", red, {14.5f, 11.0f, 19.0f}, {16.0f, 13.5f, 21.0f}, 1},
        {"wind sock mast", cream, {14.0f, 13.0f, 19.8f}, {14.4f, 13.5f, 20.2f}, 1},
        {"hut roof", red, {13.0f, 7.0f, 9.0f}, {23.0f, 7.7f, 19.0f}, 2},
        {"accent tank", Engine::ToColor32(accent), {15.0f, 0.0f, -17.0f}, {23.0f, 7.0f, -9.0f}, 2},
        {"base slab", cream, {-15.0f, -2.0f, -40.0f}, {15.0f, -0.1f, 40.0f}, 2},
    };
    for (const Part& part : parts) {
        EXPECT_TRUE(any(mesh.indices, part.colour, part.lo, part.hi)) << part.what;
        // k < levels turns the count into a yes or no for each level: 0 means the part is in
        // neither list, 1 that only lods[0] still has it, and 2 that both do.
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(any(mesh.lods[static_cast<size_t>(k)].indices, part.colour, part.lo, part.hi), k < part.levels)
                << part.what << " at level " << k + 1;
    }
    // From afar a station costs a fraction of its triangles.
    EXPECT_LT(mesh.lods[1].indices.size() * 3, mesh.indices.size());
}

TEST(PitStations, CrewCarryTheirTools) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Controller");
    auto m = std::make_shared<Engine::Material>(nullptr);
    auto has = [&](int i, std::string_view hex, float minZ) {
        // A new crew member is built on each call, so one call can't be affected by the one before
        // it.
        Engine::SceneObject* crew = AirportArt::Crew(parent, m, i);
        EXPECT_EQ(crew->name, "Paper pit crew " + std::to_string(i));
        const Engine::Mesh& mesh = *crew->meshRenderer->mesh;
        for (size_t v = 0; v < mesh.positions.size(); ++v)
            if (mesh.colors[v] == Engine::ToColor32(AirportArt::Paint(hex)) && mesh.positions[v].z > minZ) return true;
        return false;
    };
    EXPECT_TRUE(has(1, AirportArt::Mint, 1.5f));  // the hose's nozzle reaches forward
    EXPECT_TRUE(has(3, AirportArt::Red, 1.3f));   // the paddles
    EXPECT_FALSE(has(1, AirportArt::Red, 1.3f));
    // Both paints have to be found well forward on the same figure; one alone would not make a
    // chequered pattern.
    EXPECT_TRUE(has(5, AirportArt::Navy, 0.45f) && has(5, AirportArt::Cream, 0.5f)); // the chequered flag
}

// ---- the woods' atlas ---------------------------------------------------------------------------------------

TEST(Woodland, AtlasCellsKeepAHairlineFromTheirEdges) {
    // Species 0 has the upper left cell, a third wide and half high. The inset is 0.002 of a cell,
    // so the corner is at u = 0.00067 and v = 0.501 instead of on the edge, where filtering could
    // pick up the neighbouring plant.
    const glm::vec2 a = Scenery::BotanicalUV(0, 0, 0);
    EXPECT_NEAR(a.x, 0.002f / 3, 1e-7f);
    EXPECT_NEAR(a.y, 0.5f + 0.002f / 2, 1e-7f);
    // Species 5 has the lower right cell, and its far corner stops at about (0.9993, 0.499). A u
    // of exactly 1 would also make uv.x * 3 give column 3 in the woods test, which doesn't exist.
    const glm::vec2 b = Scenery::BotanicalUV(5, 1, 1);
    EXPECT_NEAR(b.x, 1 - 0.002f / 3, 1e-6f);
    EXPECT_NEAR(b.y, 0.5f - 0.002f / 2, 1e-6f);
    EXPECT_EQ(Scenery::BotanicalUV(2, -3, 7), Scenery::BotanicalUV(2, 0, 1)); // clamped into the picture
}

TEST(Woodland, TreeCastsItsCutOutShadowAwayFromTheSun) {
    ScenicMesh plants, shadows;
    Scenery::Botanical(plants, &shadows, 800, 800, 10, 8, Valley::Spruce, 1, false);
    ASSERT_EQ(plants.VertexCount(), 4);
    ASSERT_EQ(shadows.VertexCount(), 4);
    // The quad has no size of its own in points; its shape is in offsets, which are added to the
    // ground point when it is drawn.
    for (const glm::vec3& p : plants.points) EXPECT_EQ(p, plants.points[0]); // all corners on the ground point
    // Half the width of 8 to the side and the full height of 10 up, so the plant grows from its
    // ground point and is centred on it.
    EXPECT_EQ(plants.offsets[2], glm::vec2(4, 10));
    // The top corners of the shadow lie 8.8 along (0.88, 0.47) from the bottom ones.
    const glm::vec3 d = shadows.points[3] - shadows.points[0];
    // The shift is about 7.74 in x and 4.14 in z. Unlike the plant, the shadow has its real
    // corners in points, because it lies on the ground and must not turn.
    EXPECT_NEAR(d.x, 0.88f * 8.8f, 1e-3f);
    EXPECT_NEAR(d.z, 0.47f * 8.8f, 1e-3f);
    // Nothing grows on a pad.
    const glm::vec3 port = Flight::PitMatch::PortPosition(2);
    ScenicMesh none;
    // 10 from the port is well inside the pad's 44, so the call has to return without adding a
    // quad. The shadow mesh may be null.
    Scenery::Botanical(none, nullptr, port.x + 10, port.z, 10, 8, Valley::Birch, 1, true);
    EXPECT_EQ(none.VertexCount(), 0);
}

TEST_F(BuiltValley, BuildsTheSameValleyWhateverTheNumberOfThreads) {
    const std::uint64_t expected = ValleyHash(parent);
    // buildThreads is shared by the whole program, so it is put back after the loop. The checks
    // inside are EXPECTs, which do not leave the test early and skip that step.
    const int saved = ValleyMeshes::buildThreads;
    for (int threads : {1, 3, 8}) {
        // Has to be set before Make, which is the call that divides the work among the threads.
        ValleyMeshes::buildThreads = threads;
        Engine::Scene again;
        Engine::SceneObject* other = again.CreateObject("Valley");
        auto m = std::make_shared<Engine::Material>(nullptr);
        ValleyMeshes::Make(other, m, m, m, m, m, false);
        // Equal hashes mean that the order of the pieces in the meshes doesn't depend on which
        // thread finishes first.
        EXPECT_EQ(ValleyHash(other), expected) << threads << " threads";
    }
    ValleyMeshes::buildThreads = saved;
}

TEST_F(BuiltValley, SceneryChunksCoverTheMeshAndFarLevelsKeepOnlyTheLargePieces) {
    ASSERT_TRUE(scenery->Valid());
    ASSERT_EQ(scenery->lods.size(), 2u);
    ASSERT_GE(scenery->chunks.size(), 10u);
    std::array<size_t, 3> covered{};
    // Range 0 of a chunk belongs to the full list, ranges 1 and 2 to the two coarser ones. Their
    // lengths have to add up to the whole list, or part of a level would be missed or drawn twice.
    for (const Engine::MeshChunk& c : scenery->chunks)
        for (size_t k = 0; k < 3; ++k) covered[k] += c.ranges[k].indexCount;
    EXPECT_EQ(covered[0], scenery->indices.size());
    EXPECT_EQ(covered[1], scenery->lods[0].indices.size());
    EXPECT_EQ(covered[2], scenery->lods[1].indices.size());
    // The first coarser level has to save at least a quarter of the indices, and the second has to
    // save more again.
    EXPECT_LT(covered[1], covered[0] * 3 / 4);
    EXPECT_LT(covered[2], covered[1]);
    // The boulders are the mesh's last vertices: the big ones reach the near level, none the far one.
    const auto firstBoulder = static_cast<std::uint32_t>(scenery->VertexCount() - Scenery::BoulderCount * 63);
    auto boulders = [&](const std::vector<std::uint32_t>& list) {
        // Counts uses in an index list and not vertices, since dropping a triangle leaves its
        // vertices where they are.
        return std::count_if(list.begin(), list.end(), [&](std::uint32_t i) { return i >= firstBoulder; });
    };
    EXPECT_GT(boulders(scenery->lods[0].indices), 0);
    EXPECT_LT(boulders(scenery->lods[0].indices), boulders(scenery->indices) * 2 / 3);
    EXPECT_EQ(boulders(scenery->lods[1].indices), 0);
    // Every chunk's box holds its triangles.
    for (size_t c = 0; c < scenery->chunks.size(); ++c) {
        // -1 asks for the full list, which is why the range is used on scenery->indices below.
        const Engine::SubMesh r = scenery->ChunkRange(c, -1);
        const Engine::Bounds& box = scenery->chunks[c].bounds;
        // Every seventh index is enough, and as 7 is no multiple of 3 the samples move through all
        // three corners of the triangles.
        for (std::uint32_t i = r.firstIndex; i < r.firstIndex + r.indexCount; i += 7) {
            // Negative on an axis where the vertex is inside the box: 9 from the centre with an
            // extent of 10 gives -1. The largest of the three decides, so a vertex outside on one
            // axis fails. A box that is too small would let a visible chunk be culled.
            const glm::vec3 d = glm::abs(scenery->positions[scenery->indices[i]] - box.center) - box.extents;
            ASSERT_LE(std::max({d.x, d.y, d.z}), 1e-3f);
        }
    }
    // Far from the camera the woods leave out their understory and their cut-out shadows.
    const Engine::Mesh& grove = *parent->FindChild("Paper groves -600")->meshRenderer->mesh;
    ASSERT_EQ(grove.lods.size(), 1u);
    EXPECT_LT(grove.lods[0].indices.size(), grove.indices.size());
    const Engine::Mesh& shade = *parent->FindChild("Cutout tree shadows -600")->meshRenderer->mesh;
    ASSERT_EQ(shade.lods.size(), 1u);
    // The level exists but its list is empty, so past its distance these shadows draw nothing at
    // all.
    EXPECT_TRUE(shade.lods[0].indices.empty());
}

#include "valley/ValleyMeshes.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "sim/Valley.h"

using namespace Mavowing;
using Flight::ValleyMeshes;

TEST(ValleyMeshes, AcrossIsSymmetricAndDenseAtTheRiver) {
    const auto& a = ValleyMeshes::Across();
    EXPECT_EQ(a[128], 0.0f);
    EXPECT_FLOAT_EQ(a[127], -0.34f);
    EXPECT_FLOAT_EQ(a[129], 0.34f);
    EXPECT_EQ(a.front(), -164.0f);
    EXPECT_EQ(a.back(), 164.0f);
    for (int i = 0; i < ValleyMeshes::AcrossCount; ++i) {
        EXPECT_EQ(a[i], -a[ValleyMeshes::AcrossCount - 1 - i]);
        if (i > 0) {
            EXPECT_LT(a[i - 1], a[i]);
        }
    }
    // The single-precision run of 0.46 steps ends just under 35 and is kept.
    EXPECT_NEAR(a[128 + 95], 34.99996f, 1e-4f);
    EXPECT_EQ(a[128 + 96], 36.0f);
}

TEST(ValleyMeshes, OffsetsMapToBanksAndBeyond) {
    const float z = 120;
    EXPECT_FLOAT_EQ(ValleyMeshes::AcrossX(-1, z), Flight::Valley::River(z) - Flight::Valley::Width(z));
    EXPECT_FLOAT_EQ(ValleyMeshes::AcrossX(1, z), Flight::Valley::River(z) + Flight::Valley::Width(z));
    EXPECT_FLOAT_EQ(ValleyMeshes::AcrossX(3, z), Flight::Valley::River(z) + Flight::Valley::Width(z) + 40);
}

TEST(ValleyMeshes, RowStepIsFineInTheMiddleOfTheValley) {
    struct Case { float start; int rows; } cases[] = {{-1100, 41}, {900, 41}, {1100, 21}, {-1300, 21}, {-2500, 21}};
    for (auto c : cases) EXPECT_EQ(static_cast<int>(200 / ValleyMeshes::RowStep(c.start)) + 1, c.rows) << c.start;
}

TEST(ValleyMeshes, GroundColourFollowsShoreAndSlope) {
    // The middle of the river bed is shore (sand and shingle), never the blue-green of high ground.
    const float z = 0, x = Flight::Valley::River(z);
    glm::vec4 bed = ValleyMeshes::Ground(x, z, {0, 1, 0});
    glm::vec4 sand = Flight::Valley::Ink(Flight::Valley::Sand), shingle = Flight::Valley::Ink(Flight::Valley::Shingle);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(bed[c], std::min(sand[c], shingle[c]) - 1e-5f);
        EXPECT_LE(bed[c], std::max(sand[c], shingle[c]) + 1e-5f);
    }
    // A cliff far from the river turns to stone.
    glm::vec4 cliff = ValleyMeshes::Ground(x + 900, z, {1, 0, 0});
    glm::vec4 stone = Flight::Valley::Ink(Flight::Valley::Stone);
    EXPECT_LT(glm::length(glm::vec3(cliff - stone)), 0.08f);
}

TEST(ValleyMeshes, GroundAndRiverBuildsNamedStripsWithTheirCounts) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Valley");
    auto ground = std::make_shared<Engine::Material>(nullptr);
    auto water = std::make_shared<Engine::Material>(nullptr);
    ValleyMeshes::GroundAndRiver(parent, ground, water, 3);

    int meadows = 0, rivers = 0;
    for (Engine::SceneObject* child : parent->Children()) {
        const Engine::Mesh& mesh = *child->meshRenderer->mesh;
        EXPECT_EQ(mesh.indexFormat, Engine::IndexFormat::UInt16) << child->name;
        if (child->name.rfind("Meadow ", 0) == 0) {
            ++meadows;
            EXPECT_EQ(child->layer, 0);
            EXPECT_TRUE(child->meshRenderer->castShadows);
            EXPECT_EQ(child->meshRenderer->SharedMaterial(), ground);
        } else {
            ++rivers;
            EXPECT_EQ(child->name.rfind("Alpine river ", 0), 0u);
            EXPECT_EQ(child->layer, ValleyMeshes::RiverLayer);
            EXPECT_FALSE(child->meshRenderer->castShadows);
        }
    }
    EXPECT_EQ(meadows, 9);
    EXPECT_EQ(rivers, 9);

    // "Meadow -700" holds three fine strips (41 rows each); the first row of each strip adds no
    // triangles, so each strip has 40 bands of 256 quads.
    Engine::SceneObject* fine = parent->FindChild("Meadow -700");
    ASSERT_NE(fine, nullptr);
    const Engine::Mesh& mesh = *fine->meshRenderer->mesh;
    EXPECT_EQ(mesh.VertexCount(), 3 * 41 * 257);
    EXPECT_EQ(mesh.TriangleCount(), 3u * 40 * 256 * 2);
    // Every ground triangle faces up, seen from above clockwise.
    for (size_t t = 0; t < mesh.indices.size(); t += 3 * 97) {
        const glm::vec3 &a = mesh.positions[mesh.indices[t]], &b = mesh.positions[mesh.indices[t + 1]],
                        &c = mesh.positions[mesh.indices[t + 2]];
        EXPECT_GT(glm::cross(b - a, c - a).y, 0.0f);
    }
    const Engine::Mesh& river = *parent->FindChild("Alpine river -700")->meshRenderer->mesh;
    EXPECT_EQ(river.VertexCount(), 3 * 41 * 2);
    EXPECT_EQ(river.TriangleCount(), 3u * 40 * 2);
    EXPECT_EQ(river.uv0[0], glm::vec2(-1, 0));
    EXPECT_EQ(river.uv0[1], glm::vec2(1, 0));
    EXPECT_EQ(river.positions[0].y, Flight::Valley::WaterLevel);

    // The last mesh holds the one remaining coarse strip.
    const Engine::Mesh& last = *parent->FindChild("Meadow 2300")->meshRenderer->mesh;
    EXPECT_EQ(last.VertexCount(), 21 * 257);
}

TEST(ValleyMeshes, DesktopValleyHasOneStripPerMesh) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Valley");
    auto m = std::make_shared<Engine::Material>(nullptr);
    ValleyMeshes::Make(parent, m, m, m, m, m, false);
    int ground = 0, river = 0;
    for (const Engine::SceneObject* child : parent->Children()) {
        ground += child->name.rfind("Meadow ", 0) == 0;
        river += child->name.rfind("Alpine river ", 0) == 0;
    }
    EXPECT_EQ(ground, 25);
    EXPECT_EQ(river, 25);
    EXPECT_NE(parent->FindChild("Meadow -2500"), nullptr);
    EXPECT_NE(parent->FindChild("Alpine river 2300"), nullptr);
}

TEST(ValleyMeshes, KeptRowsAlwaysEndOnTheStripsLastRow) {
    using Rows = std::vector<int>;
    struct Case {
        int rows, stride;
        Rows kept;
    } cases[] = {
        {41, 1, {}},  // every row: checked by count below
        {41, 8, {0, 8, 16, 24, 32, 40}},
        {41, 16, {0, 16, 32, 40}},
        {21, 8, {0, 8, 16, 20}},
        {21, 40, {0, 20}},
        {2, 4, {0, 1}},
    };
    for (const Case& c : cases) {
        const Rows kept = ValleyMeshes::KeptRows(c.rows, c.stride);
        if (c.kept.empty())
            EXPECT_EQ(kept.size(), static_cast<size_t>(c.rows));
        else
            EXPECT_EQ(kept, c.kept) << c.rows << " rows, stride " << c.stride;
    }
}

namespace {
// The edges that only one triangle of the list uses, each as (smaller, larger) vertex index: the
// outline of the surface and of any hole in it.
std::multiset<std::pair<std::uint32_t, std::uint32_t>> OpenEdges(const std::vector<std::uint32_t>& list) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (size_t t = 0; t + 2 < list.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            std::uint32_t a = list[t + e], b = list[t + (e + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::multiset<std::pair<std::uint32_t, std::uint32_t>> open;
    for (const auto& [edge, n] : uses)
        if (n == 1) open.insert(edge);
    return open;
}
} // namespace

// Every coarser level of every ground mesh has exactly the outline of its full list (so it has no
// hole, and it meets the neighbouring strips, at whatever level, along the same edge rows), faces
// up everywhere, and covers the same ground area; the levels come nearest first, each with fewer
// triangles than the one before. The full lists are left as they are.
TEST(ValleyMeshes, CoarserGroundLevelsKeepTheOutlineAndFaceUp) {
    for (int stripsPerMesh : {1, 3}) {
        Engine::Scene scene;
        Engine::SceneObject* parent = scene.CreateObject("Valley");
        auto m = std::make_shared<Engine::Material>(nullptr);
        ValleyMeshes::GroundAndRiver(parent, m, m, stripsPerMesh);
        int withLevels = 0;
        for (Engine::SceneObject* child : parent->Children()) {
            const Engine::Mesh& mesh = *child->meshRenderer->mesh;
            if (child->name.rfind("Meadow ", 0) != 0) {
                EXPECT_TRUE(mesh.lods.empty()) << child->name;
                continue;
            }
            ASSERT_TRUE(mesh.Valid()) << child->name;
            withLevels += !mesh.lods.empty();
            const auto outline = OpenEdges(mesh.indices);
            auto area = [&](const std::vector<std::uint32_t>& list, const char* which) {
                double sum = 0;
                for (size_t t = 0; t < list.size(); t += 3) {
                    const glm::vec3 &a = mesh.positions[list[t]], &b = mesh.positions[list[t + 1]],
                                    &c = mesh.positions[list[t + 2]];
                    const glm::vec3 n = glm::cross(b - a, c - a);
                    EXPECT_GT(n.y, 0.0f) << child->name << " " << which << " triangle " << t / 3;
                    sum += 0.5 * n.y; // the area seen from above
                }
                return sum;
            };
            const double fullArea = area(mesh.indices, "full");
            size_t previous = mesh.indices.size();
            for (size_t l = 0; l < mesh.lods.size(); ++l) {
                const Engine::MeshLod& lod = mesh.lods[l];
                EXPECT_LT(lod.indices.size(), previous) << child->name << " level " << l;
                previous = lod.indices.size();
                EXPECT_TRUE(OpenEdges(lod.indices) == outline) << child->name << " level " << l << " has holes or a new outline";
                EXPECT_NEAR(area(lod.indices, "level"), fullArea, fullArea * 1e-4) << child->name << " level " << l;
            }
        }
        EXPECT_GT(withLevels, stripsPerMesh == 1 ? 20 : 7) << "hardly any ground mesh got coarser levels";
    }
}

// Each ground strip is cut across into chunks of columns: at every level the chunks' ranges follow
// each other and cover the whole list (so neighbours at one level join into one draw and nothing is
// drawn twice or left out), and every chunk's box holds its triangles (so culling never drops a
// triangle that is in view).
TEST(ValleyMeshes, GroundChunksTileEveryLevelAndBoxTheirTriangles) {
    for (int stripsPerMesh : {1, 3}) {
        Engine::Scene scene;
        Engine::SceneObject* parent = scene.CreateObject("Valley");
        auto m = std::make_shared<Engine::Material>(nullptr);
        ValleyMeshes::GroundAndRiver(parent, m, m, stripsPerMesh);
        for (Engine::SceneObject* child : parent->Children()) {
            const Engine::Mesh& mesh = *child->meshRenderer->mesh;
            if (child->name.rfind("Meadow ", 0) != 0) {
                EXPECT_TRUE(mesh.chunks.empty()) << child->name;
                continue;
            }
            ASSERT_TRUE(mesh.Chunked()) << child->name;
            // Strips of one mesh keep chunks of their own: none reaches along the valley past its strip.
            EXPECT_EQ(mesh.chunks.size() % ValleyMeshes::GroundChunksPerStrip, 0u) << child->name;
            EXPECT_GE(mesh.chunks.size(), static_cast<size_t>(ValleyMeshes::GroundChunksPerStrip)) << child->name;
            for (const Engine::MeshChunk& chunk : mesh.chunks)
                EXPECT_LE(chunk.bounds.extents.z, ValleyMeshes::StripLength / 2 + 1e-3f) << child->name;
            for (size_t level = 0; level <= mesh.lods.size(); ++level) {
                const std::vector<std::uint32_t>& list = level == 0 ? mesh.indices : mesh.lods[level - 1].indices;
                std::uint32_t next = 0;
                for (size_t c = 0; c < mesh.chunks.size(); ++c) {
                    const Engine::SubMesh range = mesh.chunks[c].ranges[level];
                    ASSERT_EQ(range.firstIndex, next) << child->name << " level " << level << " chunk " << c;
                    EXPECT_GT(range.indexCount, 0u) << child->name << " level " << level << " chunk " << c;
                    next += range.indexCount;
                    const Engine::Bounds& box = mesh.chunks[c].bounds;
                    for (std::uint32_t i = range.firstIndex; i < range.firstIndex + range.indexCount; ++i) {
                        const glm::vec3 p = mesh.positions[list[i]];
                        ASSERT_TRUE(glm::all(glm::lessThanEqual(glm::abs(p - box.center), box.extents + 1e-3f)))
                            << child->name << " level " << level << " chunk " << c;
                    }
                }
                EXPECT_EQ(next, list.size()) << child->name << " level " << level;
            }
            // Each chunk keeps its outline at every level, so neighbours drawn at different levels
            // meet without cracks.
            for (size_t c = 0; c < mesh.chunks.size(); ++c) {
                auto outline = [&](size_t level) {
                    const std::vector<std::uint32_t>& list = level == 0 ? mesh.indices : mesh.lods[level - 1].indices;
                    const Engine::SubMesh range = mesh.chunks[c].ranges[level];
                    return OpenEdges({list.begin() + range.firstIndex, list.begin() + range.firstIndex + range.indexCount});
                };
                const auto full = outline(0);
                for (size_t level = 1; level <= mesh.lods.size(); ++level)
                    EXPECT_TRUE(outline(level) == full) << child->name << " chunk " << c << " level " << level;
            }
        }
    }
}

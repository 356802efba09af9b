// Distance levels of detail: which list a mesh draws from a distance, where each list's indices
// sit in the uploaded buffer, what makes the levels invalid, and that the null renderer counts the
// triangles of the level each camera picks (a mirror by its own view matrix).

#include <gtest/gtest.h>

#include "engine/scene/Camera.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/NullRenderBackend.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Shader.h"

using namespace Mavowing::Engine;

namespace {

// A 3 x 3 grid of vertices: 8 triangles in full, 2 at the first level, 1 at the second.
std::shared_ptr<Mesh> Grid() {
    auto mesh = std::make_shared<Mesh>("Grid");
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x) mesh->positions.push_back({x, 0, z});
    for (std::uint32_t z = 0; z < 2; ++z)
        for (std::uint32_t x = 0; x < 2; ++x) {
            const std::uint32_t a = z * 3 + x;
            mesh->indices.insert(mesh->indices.end(), {a, a + 3, a + 4, a, a + 4, a + 1});
        }
    mesh->lods.push_back({100.0f, {0, 6, 8, 0, 8, 2}});
    mesh->lods.push_back({300.0f, {0, 6, 8}});
    mesh->RecalculateBounds();
    return mesh;
}

TEST(MeshLodTest, TheCoarsestReachedLevelIsDrawnFromItsPlaceInTheBuffer) {
    auto mesh = Grid();
    ASSERT_TRUE(mesh->Valid());
    struct Case {
        float distance;
        int level;
        std::uint32_t first, count;
    } cases[] = {
        {0.0f, -1, 0, 24},    // near: the full list
        {99.9f, -1, 0, 24},
        {100.0f, 0, 24, 6},   // the first level, right after the full list
        {299.0f, 0, 24, 6},
        {300.0f, 1, 30, 3},   // the second, after the first
        {1e9f, 1, 30, 3},
    };
    for (const Case& c : cases) {
        const int level = mesh->LodFor(c.distance);
        EXPECT_EQ(c.level, level) << c.distance;
        const SubMesh range = mesh->DrawRange(0, level);
        EXPECT_EQ(c.first, range.firstIndex) << c.distance;
        EXPECT_EQ(c.count, range.indexCount) << c.distance;
    }

    // A mesh of several sub-meshes keeps its full lists at every distance.
    mesh->subMeshes = {{0, 12}, {12, 12}};
    EXPECT_EQ(-1, mesh->LodFor(1e9f));
    EXPECT_EQ(12u, mesh->DrawRange(1, mesh->LodFor(1e9f)).firstIndex);
}

TEST(MeshLodTest, LevelsMustBeOrderedWholeAndInRange) {
    struct Case {
        const char* what;
        void (*spoil)(Mesh&);
    } cases[] = {
        {"index past the vertices", [](Mesh& m) { m.lods[1].indices[2] = 9; }},
        {"not whole triangles", [](Mesh& m) { m.lods[0].indices.pop_back(); }},
        {"distances not increasing", [](Mesh& m) { m.lods[1].fromDistance = 100.0f; }},
        {"a level at distance zero", [](Mesh& m) { m.lods[0].fromDistance = 0.0f; }},
    };
    for (const Case& c : cases) {
        auto mesh = Grid();
        c.spoil(*mesh);
        EXPECT_FALSE(mesh->Valid()) << c.what;
    }
    auto mesh = Grid();
    mesh->Clear();
    EXPECT_TRUE(mesh->lods.empty());
}

TEST(MeshLodTest, DistanceToABoxIsZeroInsideAndToTheNearestFaceOrCorner) {
    const Bounds box{{0, 0, 0}, {10, 2, 100}};
    EXPECT_FLOAT_EQ(0.0f, DistanceToBox(box, {5, 1, -90}));
    EXPECT_FLOAT_EQ(30.0f, DistanceToBox(box, {0, 0, 130}));
    EXPECT_FLOAT_EQ(5.0f, DistanceToBox(box, {13, 6, 0}));    // past an edge: 3 and 4
    EXPECT_FLOAT_EQ(5.0f, DistanceToBox(box, {-13, -6, 50})); // the same on the far side
}

TEST(MeshLodTest, NullRendererCountsTheLevelEachCameraPicks) {
    Scene scene;
    NullRenderBackend backend;
    ASSERT_TRUE(backend.Init({}));
    scene.backend = &backend;
    Camera* main = scene.AddCamera(scene.CreateObject("Main"));
    main->farClip = 5000.0f;
    Camera* mirror = scene.AddCamera(scene.CreateObject("Mirror"));
    mirror->enabled = false;
    mirror->farClip = 5000.0f;

    auto material = std::make_shared<Material>(std::make_shared<Shader>());
    SceneObject* near = scene.CreateObject("near");
    near->SetPosition({0, 0, 20});
    SceneObject* far = scene.CreateObject("far");
    far->SetPosition({0, 0, 400});
    for (SceneObject* o : {near, far}) {
        MeshRenderer* r = scene.AddMeshRenderer(o);
        r->mesh = Grid();
        r->SetMaterial(material);
    }

    FrameStats stats;
    backend.RenderFrame(scene, nullptr, stats);
    EXPECT_EQ(2, stats.drawCalls);
    EXPECT_EQ(8 + 1, stats.triangles); // the near grid in full, the far one at its coarsest

    // A camera whose view matrix puts its eye 250 units back: the near grid at its first level,
    // the far one still at its coarsest; the object's own place does not count.
    main->enabled = false;
    mirror->enabled = true;
    glm::mat4 view(1.0f);
    view[2][2] = -1.0f;          // looks along +z, as the renderer's cameras do
    view[3][2] = -250.0f;        // from z = -250
    mirror->SetWorldToCameraMatrix(view);
    backend.RenderFrame(scene, nullptr, stats);
    EXPECT_EQ(2 + 1, stats.triangles);
}

// Two chunks of the grid, one per row of cells: each is culled and picks its level on its own, a
// chunk's range at a level is counted from that level's place in the buffer, and neighbours whose
// ranges follow each other are drawn as one.
TEST(MeshLodTest, ChunksAreCulledAndLevelledOneByOne) {
    auto mesh = Grid();
    mesh->lods.pop_back();
    mesh->lods[0].indices = {0, 3, 4, 3, 6, 7}; // one coarse triangle per row of cells
    mesh->chunks.push_back({Bounds::FromMinMax({0, 0, 0}, {2, 0, 1}), {{0, 12}, {0, 3}}});
    mesh->chunks.push_back({Bounds::FromMinMax({0, 0, 1}, {2, 0, 2}), {{12, 12}, {3, 3}}});
    ASSERT_TRUE(mesh->Valid());
    EXPECT_EQ(mesh->ChunkRange(1, -1).firstIndex, 12u);
    EXPECT_EQ(mesh->ChunkRange(1, 0).firstIndex, 24u + 3u);
    EXPECT_EQ(mesh->ChunkRange(1, 0).indexCount, 3u);
    EXPECT_EQ(mesh->ChunkRange(2, 0).indexCount, 0u);
    mesh->chunks[0].ranges.pop_back();
    EXPECT_FALSE(mesh->Valid()) << "a chunk needs a range at every level";
    mesh->chunks[0].ranges.push_back({3, 6});
    EXPECT_FALSE(mesh->Valid()) << "a range past its level's list";
    mesh->chunks[0].ranges.back() = {0, 3};

    Scene scene;
    NullRenderBackend backend;
    ASSERT_TRUE(backend.Init({}));
    scene.backend = &backend;
    Camera* camera = scene.AddCamera(scene.CreateObject("Main"));
    camera->farClip = 5000.0f;
    SceneObject* grid = scene.CreateObject("grid");
    grid->SetLocalScale({100, 1, 100}); // rows of cells 100 deep: the far row starts 100 away
    grid->SetPosition({-100, -1, 0});
    MeshRenderer* r = scene.AddMeshRenderer(grid);
    r->mesh = mesh;
    r->SetMaterial(std::make_shared<Material>(std::make_shared<Shader>()));
    FrameStats stats;
    backend.RenderFrame(scene, nullptr, stats);
    EXPECT_EQ(2, stats.drawCalls);
    EXPECT_EQ(4 + 1, stats.triangles); // the near row in full, the far one coarse
    camera->Object()->SetPosition({0, 0, -150});
    backend.RenderFrame(scene, nullptr, stats);
    EXPECT_EQ(1 + 1, stats.triangles); // both rows coarse
    EXPECT_EQ(1, stats.drawCalls) << "neighbouring chunks at the same level are one draw";
    camera->Object()->SetPosition({0, 0, 150}); // between the rows, looking at the far one only
    backend.RenderFrame(scene, nullptr, stats);
    EXPECT_EQ(1, stats.drawCalls);
    EXPECT_EQ(4, stats.triangles);
}

// A mesh that gives up its arrays after its upload keeps what drawing reads: every level's range,
// every chunk's range, its triangle count; and it is a mesh like any other again once changed.
TEST(MeshLodTest, AReleasedMeshDrawsTheSameRanges) {
    auto mesh = Grid();
    mesh->lods.pop_back();
    mesh->lods[0].indices = {0, 3, 4, 3, 6, 7};
    mesh->chunks.push_back({Bounds::FromMinMax({0, 0, 0}, {2, 0, 1}), {{0, 12}, {0, 3}}});
    mesh->chunks.push_back({Bounds::FromMinMax({0, 0, 1}, {2, 0, 2}), {{12, 12}, {3, 3}}});
    std::vector<SubMesh> before;
    for (int lod : {-1, 0, 1}) {
        before.push_back(mesh->DrawRange(0, lod));
        for (size_t c = 0; c < 3; ++c) before.push_back(mesh->ChunkRange(c, lod));
    }
    const Bounds bounds = mesh->bounds;
    mesh->ReleaseArrays();
    ASSERT_TRUE(mesh->Released());
    EXPECT_TRUE(mesh->positions.empty() && mesh->indices.empty() && mesh->lods[0].indices.empty());
    EXPECT_EQ(mesh->positions.capacity(), 0u) << "the storage itself is freed";
    EXPECT_EQ(mesh->TriangleCount(), 8u);
    EXPECT_EQ(mesh->LodFor(150.0f), 0);
    EXPECT_EQ(mesh->bounds.extents, bounds.extents);
    size_t k = 0;
    for (int lod : {-1, 0, 1}) {
        const SubMesh range = mesh->DrawRange(0, lod);
        EXPECT_EQ(range.firstIndex, before[k].firstIndex) << lod;
        EXPECT_EQ(range.indexCount, before[k++].indexCount) << lod;
        for (size_t c = 0; c < 3; ++c, ++k) {
            EXPECT_EQ(mesh->ChunkRange(c, lod).firstIndex, before[k].firstIndex) << lod << " chunk " << c;
            EXPECT_EQ(mesh->ChunkRange(c, lod).indexCount, before[k].indexCount) << lod << " chunk " << c;
        }
    }
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    mesh->indices = {0, 2, 1};
    mesh->lods.clear();
    mesh->chunks.clear();
    mesh->MarkChanged();
    EXPECT_FALSE(mesh->Released());
    EXPECT_EQ(mesh->TriangleCount(), 1u);
}

} // namespace

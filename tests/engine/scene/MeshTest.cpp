// Meshes: built-in shapes face outward, normals, bounds and index checks.

#include <gtest/gtest.h>

#include "engine/log/Log.h"
#include "engine/scene/Mesh.h"

using namespace Mavowing::Engine;

namespace {

// Every triangle (a, b, c) faces where (b - a) x (c - a) points; for a closed shape around the
// origin that is away from the centre, and it agrees with the stored normals.
void ExpectFacesOutward(const Mesh& m, const char* label) {
    ASSERT_TRUE(m.Valid()) << label;
    ASSERT_GT(m.TriangleCount(), 0u) << label;
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
        glm::vec3 face = glm::cross(b - a, c - a);
        if (glm::length(face) < 1e-9f) continue; // pole slivers
        glm::vec3 centre = (a + b + c) / 3.0f;
        EXPECT_GT(glm::dot(face, centre), 0.0f) << label << " triangle " << t / 3;
        glm::vec3 n = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
        EXPECT_GT(glm::dot(face, n), 0.0f) << label << " triangle " << t / 3;
    }
}

TEST(MeshTest, BuiltinShapesFaceOutward) {
    ExpectFacesOutward(*BuiltinMesh::Sphere(2.0f, 12, 8), "sphere");
    ExpectFacesOutward(*BuiltinMesh::Box({1, 2, 3}), "box");

    auto sphere = BuiltinMesh::Sphere(2.0f, 12, 8);
    EXPECT_NEAR(2.0f, sphere->bounds.extents.x, 1e-4f);
    EXPECT_NEAR(2.0f, sphere->bounds.extents.y, 1e-4f);
    auto box = BuiltinMesh::Box({1, 2, 3});
    EXPECT_EQ(glm::vec3(0.5f, 1, 1.5f), box->bounds.extents);
}

TEST(MeshTest, QuadFacesMinusZAndPlaneFacesUp) {
    auto quad = BuiltinMesh::Quad();
    ASSERT_TRUE(quad->Valid());
    for (size_t t = 0; t < quad->indices.size(); t += 3) {
        const auto& p = quad->positions;
        glm::vec3 f = glm::cross(p[quad->indices[t + 1]] - p[quad->indices[t]], p[quad->indices[t + 2]] - p[quad->indices[t]]);
        EXPECT_LT(f.z, 0.0f);
    }
    EXPECT_EQ(glm::vec2(0, 0), quad->uv0[0]); // bottom left
    EXPECT_EQ(glm::vec3(-0.5f, -0.5f, 0), quad->positions[0]);

    auto plane = BuiltinMesh::Plane(4);
    const auto& p = plane->positions;
    glm::vec3 f = glm::cross(p[plane->indices[1]] - p[plane->indices[0]], p[plane->indices[2]] - p[plane->indices[0]]);
    EXPECT_GT(f.y, 0.0f);
    EXPECT_EQ(glm::vec3(0, 1, 0), plane->normals[0]);
}

TEST(MeshTest, RecalculateNormalsSmoothsSharedVertices) {
    // Two triangles folded along the x axis: one in the x-z plane facing +y, one tilted up 90
    // degrees facing -z. The shared edge gets the average; the lone corners keep their face's.
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    ASSERT_TRUE(m.SetTriangles({0, 2, 1, 0, 3, 1}));
    m.RecalculateNormals();
    ASSERT_EQ(4u, m.normals.size());
    EXPECT_NEAR(1.0f, m.normals[2].y, 1e-5f);
    EXPECT_NEAR(-1.0f, m.normals[3].z, 1e-5f);
    glm::vec3 shared = glm::normalize(glm::vec3(0, 1, -1));
    EXPECT_NEAR(shared.y, m.normals[0].y, 1e-5f);
    EXPECT_NEAR(shared.z, m.normals[0].z, 1e-5f);
}

TEST(MeshTest, SetTrianglesRefusesBadIndicesAndKeepsSubMeshes) {
    Log::Capture log;
    Mesh m("strip");
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    std::uint64_t v = m.Version();
    EXPECT_FALSE(m.SetTriangles({0, 1, 4}));  // past the vertices
    EXPECT_FALSE(m.SetTriangles({0, 1}));     // not whole triangles
    EXPECT_FALSE(m.SetTriangles({0, 1, 2}, -1));
    EXPECT_EQ(3, log.Count("Mesh strip"));
    EXPECT_TRUE(m.indices.empty());
    EXPECT_EQ(v, m.Version());

    ASSERT_TRUE(m.SetTriangles({0, 1, 2}, 0));
    ASSERT_TRUE(m.SetTriangles({1, 3, 2}, 1));
    ASSERT_EQ(2, m.SubMeshCount());
    EXPECT_EQ(3u, m.GetSubMesh(1).firstIndex);
    ASSERT_TRUE(m.SetTriangles({2, 1, 0, 1, 3, 2}, 0)); // the first grows; the second moves along
    EXPECT_EQ(6u, m.GetSubMesh(1).firstIndex);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 3, 2}),
              std::vector<std::uint32_t>(m.indices.begin() + 6, m.indices.end()));
    EXPECT_GT(m.Version(), v);
}

TEST(MeshTest, SixteenBitIndicesHoldAtMost65536Vertices) {
    Log::Capture log;
    Mesh m;
    m.positions.resize(70000);
    EXPECT_FALSE(m.SetTriangles({0, 1, 69999}));
    EXPECT_FALSE(m.Valid());
    m.indexFormat = IndexFormat::UInt32;
    EXPECT_TRUE(m.SetTriangles({0, 1, 69999}));
    EXPECT_TRUE(m.Valid());
}

} // namespace

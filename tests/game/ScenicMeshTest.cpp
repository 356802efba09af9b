/*
 * Checks the mesh builder that the scenery is made with, from single triangles up to a finished
 * scene object. The shape tests read the winding from the indices and compare it with the way each
 * face should look, since a wrongly wound triangle would face inward. The last test hands filled
 * builders to Finish and looks at the object, its bounds and its index format. Vertices are not
 * shared between the triangles of a shape, which is why vertex and index counts agree.
 */
#include "valley/ScenicMesh.h"

#include <gtest/gtest.h>

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"

using namespace Mavowing;
using Flight::ScenicMesh;

namespace {
const glm::vec4 Paper{0.9f, 0.8f, 0.7f, 1.0f};

// Returns the unnormalised normal given by the winding of triangle t. Its length is twice the
// area, so callers normalise it or use only its sign.
glm::vec3 TriangleFacing(const ScenicMesh& m, int t) {
    const glm::vec3& a = m.points[m.indices[3 * t]];
    const glm::vec3& b = m.points[m.indices[3 * t + 1]];
    const glm::vec3& c = m.points[m.indices[3 * t + 2]];
    return glm::cross(b - a, c - a);
}
} // namespace

TEST(ScenicMesh, TriWindsTowardOutwardWhicheverOrderItIsGiven) {
    ScenicMesh one, other;
    glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    // In the order a, b, c the cross product is (0, -1, 0), against the requested outward, so Tri
    // has to swap two corners. The order a, c, b already faces up, and both must end with the same
    // points.
    one.Tri(a, b, c, Paper, {0, 1, 0});
    other.Tri(a, c, b, Paper, {0, 1, 0});
    ASSERT_EQ(one.VertexCount(), 3);
    EXPECT_EQ(one.points, other.points);
    EXPECT_GT(TriangleFacing(one, 0).y, 0.0f);
    EXPECT_EQ(one.normals[0], glm::vec3(0, 1, 0));
    EXPECT_EQ(one.colors[0], Engine::ToColor32(Paper));
}

TEST(ScenicMesh, CollinearTriangleKeepsItsVerticesWithAZeroNormal) {
    ScenicMesh m;
    // The edges are parallel and their cross product is zero, so normalising it would divide by
    // zero. The vertices stay, which keeps counts predictable for code that indexes into a mesh.
    m.Tri({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, Paper, {0, 1, 0});
    EXPECT_EQ(m.VertexCount(), 3);
    EXPECT_EQ(m.indices.size(), 3u);
    EXPECT_EQ(m.normals[1], glm::vec3(0.0f));
}

TEST(ScenicMesh, BoxHasFiveOutwardFacesAndNoBottom) {
    ScenicMesh m;
    m.Box({0, 0, 0}, {2, 3, 4}, Paper);
    ASSERT_EQ(m.VertexCount(), 30);
    ASSERT_EQ(m.indices.size(), 30u);
    float top = -1;
    for (const glm::vec3& p : m.points) {
        top = std::max(top, p.y);
        EXPECT_TRUE(p.y == 0 || p.y == 3);
        EXPECT_EQ(std::abs(p.x), 1.0f);
        EXPECT_EQ(std::abs(p.z), 2.0f);
    }
    EXPECT_EQ(top, 3.0f);
    // The faces come in this fixed order with two triangles each, so face 4, the top, is triangles
    // 8 and 9.
    const glm::vec3 expected[5] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}};
    for (int face = 0; face < 5; ++face)
        for (int t = 0; t < 2; ++t) {
            glm::vec3 n = glm::normalize(TriangleFacing(m, face * 2 + t));
            EXPECT_NEAR(glm::dot(n, expected[face]), 1.0f, 1e-5f) << "face " << face;
        }
}

TEST(ScenicMesh, VerticalBeamFacesTheFourSides) {
    ScenicMesh m;
    m.Beam({0, 0, 0}, {0, 5, 0}, 1, Paper);
    ASSERT_EQ(m.indices.size(), 24u);
    int seen[4] = {}; // +x, -x, +z, -z
    for (int t = 0; t < 8; ++t) {
        glm::vec3 n = glm::normalize(TriangleFacing(m, t));
        EXPECT_NEAR(n.y, 0.0f, 1e-5f);
        if (n.x > 0.99f) seen[0]++;
        if (n.x < -0.99f) seen[1]++;
        if (n.z > 0.99f) seen[2]++;
        if (n.z < -0.99f) seen[3]++;
    }
    for (int s : seen) EXPECT_EQ(s, 2);
}

TEST(ScenicMesh, FinishBuildsOneObjectWithGrownBoundsAndTheIndexWidthRule) {
    Engine::Scene scene;
    Engine::SceneObject* parent = scene.CreateObject("Valley");
    // The shifted parent shows whether the mesh stays in local space: the object ends up at x =
    // 100 while its bounds stay around the origin.
    parent->SetLocalPosition({100, 0, 0});
    auto material = std::make_shared<Engine::Material>(nullptr);

    ScenicMesh empty;
    EXPECT_EQ(empty.Finish("Nothing", parent, material), nullptr);
    EXPECT_EQ(scene.Find("Nothing"), nullptr);

    struct Case { int vertices; Engine::IndexFormat format; } cases[] = {
        {ScenicMesh::MaxShortVertices, Engine::IndexFormat::UInt16},
        {ScenicMesh::MaxShortVertices + 1, Engine::IndexFormat::UInt32},
    };
    for (const Case& c : cases) {
        ScenicMesh m;
        // One triangle is enough here, because the index width follows the number of vertices and
        // not how many are used.
        for (int i = 0; i < c.vertices; ++i) m.Vertex({float(i % 7), 0, float(i % 5)}, {0, 1, 0}, Paper);
        m.Indices(0, 1, 2);
        Engine::SceneObject* object = m.Finish("Strip", parent, material, 4, false);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->Parent(), parent);
        EXPECT_EQ(object->layer, 4);
        EXPECT_EQ(object->Position(), glm::vec3(100, 0, 0));
        ASSERT_NE(object->meshRenderer, nullptr);
        EXPECT_FALSE(object->meshRenderer->castShadows);
        const Engine::Mesh& mesh = *object->meshRenderer->mesh;
        EXPECT_EQ(mesh.VertexCount(), c.vertices);
        EXPECT_EQ(mesh.indexFormat, c.format) << c.vertices;
        // The points span 0 to 6 in x and 0 to 4 in z, and the bounds grow by 25 each way: x from
        // -25 to 31, z from -25 to 29.
        EXPECT_EQ(mesh.bounds.Min(), glm::vec3(-25, -25, -25));
        EXPECT_EQ(mesh.bounds.Max(), glm::vec3(31, 25, 29));
    }
}

/*
 * Gathers geometry in parallel lists and hands it over as one engine mesh. Box builds on Face,
 * Face and Beam build on Tri, and Tri builds on Vertex and Indices, which builders that share
 * vertices also call directly. Indices stamps each triangle with the current reach, so a reach has
 * to be set before the shape it applies to is added. Bake then moves the geometry into a mesh and
 * Place hangs a mesh on a new scene object; Finish does both in turn.
 */
#include "valley/ScenicMesh.h"

#include <memory>

#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

namespace Mavowing::Flight {

// Grows all five vertex lists together, so one index addresses the same vertex in each of them.
int ScenicMesh::Vertex(const glm::vec3& p, const glm::vec3& n, const glm::vec4& c, const glm::vec2& uv,
                       const glm::vec2& offset) {
    points.push_back(p);
    normals.push_back(n);
    colors.push_back(Engine::ToColor32(c));
    uvs.push_back(uv);
    offsets.push_back(offset);
    return static_cast<int>(points.size()) - 1;
}

// Takes the indices and their winding as given, with no range check and no turning, unlike Tri.
void ScenicMesh::Indices(int a, int b, int c) {
    indices.push_back(static_cast<std::uint32_t>(a));
    indices.push_back(static_cast<std::uint32_t>(b));
    indices.push_back(static_cast<std::uint32_t>(c));
    reaches.push_back(reach);
}

void ScenicMesh::Tri(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec4& col,
                     const glm::vec3& outward) {
    glm::vec3 n = glm::cross(b - a, c - a);
    float length = glm::length(n);
    // The cross product's length is twice the triangle's area, so a sliver would divide by almost
    // zero; it gets a zero normal instead and is still added.
    n = length > 0.00001f ? n / length : glm::vec3(0.0f);
    glm::vec3 second = b, third = c;
    // Swapping the last two corners reverses the winding to match the flipped normal. For a =
    // (0,0,0), b = (1,0,0), c = (0,0,1) the cross product is (0,-1,0); with outward up, the order
    // becomes a, c, b and the normal (0,1,0).
    if (glm::dot(n, outward) < 0.0f) {
        n = -n;
        second = c;
        third = b;
    }
    int i = Vertex(a, n, col);
    Vertex(second, n, col);
    Vertex(third, n, col);
    Indices(i, i + 1, i + 2);
}

void ScenicMesh::Face(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
                      const glm::vec4& col, const glm::vec3& outward) {
    Tri(a, b, c, col, outward);
    Tri(a, c, d, col, outward);
}

void ScenicMesh::Box(const glm::vec3& p, const glm::vec3& size, const glm::vec4& col) {
    // The low x, low z corner of the base. Size (2, 3, 4) at p = (10, 0, 10) gives o = (9, 0, 8).
    const glm::vec3 o = p - glm::vec3(size.x * 0.5f, 0.0f, size.z * 0.5f);
    const glm::vec3 X(size.x, 0, 0), Y(0, size.y, 0), Z(0, 0, size.z);
    Face(o, o + X, o + X + Y, o + Y, col, {0, 0, -1});                         // front, low z
    Face(o + X, o + X + Z, o + X + Z + Y, o + X + Y, col, {1, 0, 0});          // right, high x
    Face(o + X + Z, o + Z, o + Z + Y, o + X + Z + Y, col, {0, 0, 1});          // back, high z
    Face(o + Z, o, o + Y, o + Z + Y, col, {-1, 0, 0});                         // left, low x
    Face(o + Y, o + X + Y, o + X + Z + Y, o + Z + Y, col, {0, 1, 0});          // top
}

void ScenicMesh::Beam(const glm::vec3& a, const glm::vec3& b, float width, const glm::vec4& col) {
    auto unitOrZero = [](const glm::vec3& v) {
        float length = glm::length(v);
        return length > 0.00001f ? v / length : glm::vec3(0.0f);
    };
    const glm::vec3 d = unitOrZero(b - a);
    glm::vec3 s = glm::cross(d, glm::vec3(0, 1, 0));
    // The length of s is the sine of the beam's angle from vertical, so this catches beams within
    // about 6 degrees of it, and zero-length ones.
    if (glm::dot(s, s) < 0.01f) s = {1, 0, 0}; // a nearly vertical beam
    s = unitOrZero(s);
    const glm::vec3 u = unitOrZero(glm::cross(s, d));
    const glm::vec3 S = s * (width * 0.5f), U = u * (width * 0.5f);
    // The corners run round the cross-section, so the sum of two neighbours points out through the
    // side between them: k[0] + k[1] = 2U.
    const glm::vec3 k[4] = {S + U, U - S, -S - U, S - U};
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        glm::vec3 outward = unitOrZero(k[i] + k[j]);
        Tri(a + k[i], a + k[j], b + k[j], col, outward);
        Tri(a + k[i], b + k[j], b + k[i], col, outward);
    }
}

std::shared_ptr<Engine::Mesh> ScenicMesh::Bake(const std::string& name) {
    if (points.empty()) return nullptr;
    auto mesh = std::make_shared<Engine::Mesh>(name);
    const bool wide = VertexCount() > MaxShortVertices;
    mesh->indexFormat = wide ? Engine::IndexFormat::UInt32 : Engine::IndexFormat::UInt16;
    // The builder is dropped after baking, so its lists move into the mesh.
    mesh->positions = std::move(points);
    mesh->normals = std::move(normals);
    mesh->colors = std::move(colors);
    mesh->uv0 = std::move(uvs);
    mesh->uv1 = std::move(offsets);
    mesh->indices = std::move(indices);
    // A moved-from vector has no guaranteed content, so each is cleared explicitly. The reaches
    // stay, because Settlements passes them to SceneryLevels::Apply after the bake.
    points.clear();
    normals.clear();
    colors.clear();
    uvs.clear();
    offsets.clear();
    indices.clear();
    mesh->RecalculateBounds();
    // Has to follow RecalculateBounds, which sets the extents afresh.
    mesh->bounds.extents += glm::vec3(25.0f);
    mesh->MarkChanged();
    return mesh;
}

Engine::SceneObject* ScenicMesh::Place(std::shared_ptr<Engine::Mesh> mesh, const std::string& name, Engine::SceneObject* parent,
                                       std::shared_ptr<Engine::Material> mat, int layer, bool cast) {
    // The scene is reached through parent, so parent must not be null here; the mesh may be.
    Engine::Scene* scene = parent->GetScene();
    Engine::SceneObject* object = scene->CreateObject(name, parent);
    object->layer = layer;
    object->SetLocalPosition(glm::vec3(0.0f));
    object->SetLocalRotation(glm::quat(1, 0, 0, 0));
    object->SetLocalScale(glm::vec3(1.0f));
    Engine::MeshRenderer* renderer = scene->AddMeshRenderer(object);
    renderer->mesh = std::move(mesh);
    renderer->SetMaterial(std::move(mat));
    renderer->castShadows = cast;
    return object;
}

Engine::SceneObject* ScenicMesh::Finish(const std::string& name, Engine::SceneObject* parent,
                                        std::shared_ptr<Engine::Material> mat, int layer, bool cast) {
    // Both checks come before Bake, so a null parent leaves the collected lists untouched.
    if (points.empty() || parent == nullptr) return nullptr;
    return Place(Bake(name), name, parent, std::move(mat), layer, cast);
}

} // namespace Mavowing::Flight

#pragma once
// Collects the vertices and triangles of one piece of procedural scenery (a strip of ground, all the
// villages, a woodland strip, a pit station) and turns them into one mesh object under a parent.
//
// Scenery is flat-shaded paper: apart from the ground and the plants every triangle gets its own
// three vertices and its own face normal, so folds and edges read sharply. A triangle (a, b, c)
// faces the side toward which (b - a) x (c - a) points. A ScenicMesh is used by one builder, once,
// at creation, and dropped after Finish.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {
class Material;
class Mesh;
class SceneObject;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class ScenicMesh {
public:
    std::vector<glm::vec3> points;           // vertex positions in the parent's local space
    std::vector<glm::vec3> normals;          // one per point
    std::vector<Engine::Color32> colors;     // one per point: the given colour clamped, 0..255
    std::vector<glm::vec2> uvs;              // first texture channel, one per point
    std::vector<glm::vec2> offsets;          // second texture channel, one per point
    std::vector<std::uint32_t> indices;      // triangle list, three per triangle
    // Levels of detail: each triangle's reach (how many coarser levels it survives) is `reach`
    // when it is added; SceneryLevels reads `reaches` after Bake.
    static constexpr std::uint8_t AlwaysDrawn = 255;
    std::uint8_t reach = AlwaysDrawn;
    std::vector<std::uint8_t> reaches;       // one per triangle

    // Appends one vertex and returns its index.
    int Vertex(const glm::vec3& p, const glm::vec3& n, const glm::vec4& c, const glm::vec2& uv = {0, 0},
               const glm::vec2& offset = {0, 0});
    // Appends one triangle of existing vertices.
    void Indices(int a, int b, int c);
    // Appends a flat triangle of three new vertices, wound so that it faces `outward`.
    void Tri(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec4& col,
             const glm::vec3& outward);
    // A flat quadrilateral: Tri(a, b, c) then Tri(a, c, d), same colour and outward direction.
    void Face(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
              const glm::vec4& col, const glm::vec3& outward);
    // The four sides and the top of an upright axis-aligned box whose bottom face is centred on p.
    void Box(const glm::vec3& p, const glm::vec3& size, const glm::vec4& col);
    // The four long sides of a square beam of side `width` from a to b (open ends).
    void Beam(const glm::vec3& a, const glm::vec3& b, float width, const glm::vec4& col);

    // Builds the mesh object "name" under `parent` (identity local placement) with material `mat`
    // on `layer`, casting shadows when `cast`. Bounds are grown by 25 on every side. Returns null
    // and makes nothing when no vertex was added. 32-bit indices only above 65534 vertices. The
    // lists move into the mesh: the builder is empty afterwards.
    Engine::SceneObject* Finish(const std::string& name, Engine::SceneObject* parent,
                                std::shared_ptr<Engine::Material> mat, int layer = 0, bool cast = true);

    // The two halves of Finish, for builds that make meshes on worker threads: Bake turns the
    // lists into a mesh (null when empty; touches no scene), Place makes the object on the scene's
    // thread (a null mesh is set later by the caller).
    std::shared_ptr<Engine::Mesh> Bake(const std::string& name);
    static Engine::SceneObject* Place(std::shared_ptr<Engine::Mesh> mesh, const std::string& name, Engine::SceneObject* parent,
                                      std::shared_ptr<Engine::Material> mat, int layer, bool cast);

    // Marks what is added while it lives with a reach of at most `value`, then restores the reach.
    struct Reach {
        Reach(ScenicMesh& mesh, std::uint8_t value) : mesh(mesh), saved(mesh.reach) { mesh.reach = value < saved ? value : saved; }
        ~Reach() { mesh.reach = saved; }
        Reach(const Reach&) = delete;
        Reach& operator=(const Reach&) = delete;
        ScenicMesh& mesh;
        std::uint8_t saved;
    };

    int VertexCount() const { return static_cast<int>(points.size()); }

    static constexpr int MaxShortVertices = 65534; // above this the mesh needs 32-bit indices
};

} // namespace Mavowing::Flight

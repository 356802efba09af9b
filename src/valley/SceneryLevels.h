#pragma once
// Coarser levels of detail and culled chunks for the scenery meshes. Each triangle a builder adds
// carries a reach: how many levels of detail it survives (ScenicMesh::reach when it was added).
// Fine details (timbers, fence rails, small boulders, flowers, cut-out shadows) reach no level and
// are drawn only near the camera; the houses, fields, arches and trees reach every level. With a
// chunk cell, the mesh's triangles are also grouped into chunks of that size in x and z, which the
// renderer culls and picks levels for one by one, so far houses and boulders cost little while the
// mesh stays one mesh (and one collider).

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace Mavowing::Engine {
class Mesh;
}

namespace Mavowing::Flight {

class SceneryLevels {
public:
    SceneryLevels() = delete;

    // The levels of detail start at these distances (world units from the camera to the box).
    static constexpr float Near = 220, Far = 600;

    // Regroups `mesh`'s triangles chunk by chunk (cells of `cell` in x and z; no chunks when cell
    // is zero) and adds one level per distance in `from`: level k keeps the triangles whose reach
    // is above k. `reaches` holds one reach per triangle of the mesh's list; `margin` grows each
    // chunk's box (plants are spread from their ground point by the shader).
    static void Apply(Engine::Mesh& mesh, const std::vector<std::uint8_t>& reaches, const std::vector<float>& from,
                      glm::vec2 cell, float margin);
};

} // namespace Mavowing::Flight

#pragma once
// The valley's ground and river meshes and the fixed order in which the whole valley is built once,
// at creation. The height field, the river's course and the palette live in sim (Valley), which the
// room service shares; this half turns them into scene meshes.

#include <array>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

namespace Mavowing::Engine {
class Material;
class MeshCollider;
class SceneObject;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class ValleyMeshes {
public:
    ValleyMeshes() = delete;

    static constexpr int AcrossCount = 257;  // cross-section offsets of the ground mesh
    static constexpr float StripLength = 200; // world units of z per ground strip
    // Each ground strip is cut across into this many chunks of columns, each culled and given its
    // level of detail on its own (a strip is 200 long but thousands of units wide).
    static constexpr int GroundChunksPerStrip = 16;
    static constexpr int RiverLayer = 4;      // the river meshes' layer; the mirror leaves it out
    static constexpr const char* SceneryName = "Riverside villages, fields and stone arches"; // the one scenery mesh
    static constexpr const char* ShadowsName = "Chalet ground shadows";

    // The ground colour at (x, z) with the ground normal there.
    static glm::vec4 Ground(float x, float z, const glm::vec3& normal);
    // The symmetric cross-section offsets: -164 ... -0.34, 0, 0.34 ... 164. |o| <= 1 lies between
    // the banks; beyond them one unit of o is 20 world units.
    static const std::array<float, AcrossCount>& Across();
    // The world x of cross-section offset o at depth z.
    static float AcrossX(float o, float z);
    // The row step of a strip starting at b: 5 in the middle of the valley, 10 beyond.
    static float RowStep(float b) { return b >= -1100 && b <= 999 ? 5.0f : 10.0f; }

    // Levels of detail of the ground: coarser triangle lists over a ground mesh's own vertices,
    // drawn from GroundLodDistances on. Every column keeps every strip's first and last row and
    // as few rows between as leave it within the level's tolerances (its skipped vertices at most
    // GroundLodTolerance, as an angle seen from the level's distance, off the coarse surface, and
    // their colour and normal nearly what the coarse surface blends); rugged columns keep all their
    // rows, open meadow few. Neighbouring columns are zipped together, so no column and no edge row
    // is ever dropped and strips at different levels meet without cracks.
    static constexpr std::array<float, 6> GroundLodDistances = {200, 450, 900, 1600, 2800, 4800}; // world units
    static constexpr std::array<int, 6> GroundLodStrides = {1, 2, 4, 8, 20, 40}; // rows; 1 keeps them all
    static constexpr float GroundLodTolerance = 0.0048f;       // radians: about 3 pixels of a 720-pixel view
    // The colour and normal tolerances hold at the first level and grow with the distance (a
    // skipped row's change covers fewer pixels farther away), up to the caps; beyond
    // GroundLodCapsFrom the caps grow with the distance too, since there a row of the strip is less
    // than a pixel high and the washes between rows blend on screen anyway, so the far ground (and
    // the mirror, whose coarser levels come sooner) keeps few rows.
    static constexpr float GroundLodColourTolerance = 0.035f;  // 0..1 per channel
    static constexpr float GroundLodColourCap = 0.2f;
    static constexpr float GroundLodNormalTolerance = 0.06f;   // length of the change of a unit normal
    static constexpr float GroundLodNormalCap = 0.3f;
    static constexpr float GroundLodCapsFrom = 1600;           // world units
    static constexpr float GroundLodWorthwhile = 0.85f;        // a level keeps at most this share of the one before
    // The rows of a strip of `rows` rows that a level of this stride keeps: 0, stride, 2 stride, ...
    // and always the last, rows - 1.
    static std::vector<int> KeptRows(int rows, int stride);

    // Threads that bake the ground meshes (the calling thread included); 0 picks one per core, at
    // most 8. The valley is the same whatever the count.
    static inline int buildThreads = 0;
    static int BuildThreadCount();

    // Builds the ground meshes "Meadow <start>" (layer 0, casting shadows) and the river meshes
    // "Alpine river <start>" (layer 4, no shadows), stripsPerMesh strips of 200 each. The ground
    // meshes carry their levels of detail.
    static void GroundAndRiver(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& ground,
                               const std::shared_ptr<Engine::Material>& water, int stripsPerMesh);

    // The villages with their roads and fields, arches, windmills, boulders and pigment stands, as
    // one scenery mesh; returns its collider.
    static Engine::MeshCollider* Settlements(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& scenery,
                                             const std::shared_ptr<Engine::Material>& shade);
    // The paper trees, flowers and reeds in strips, `stripsPerMesh` strips to a mesh.
    static void Woodland(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& leaves,
                         const std::shared_ptr<Engine::Material>& shade, int stripsPerMesh);

    // Builds the whole valley under `parent` in its fixed order: ground and river, the villages and
    // landmarks, the woodland. Returns the collider of the combined scenery mesh that paint hits
    // (null while the valley has no villages). `mobile` or `mobileBake` merge strips into fewer meshes.
    static Engine::MeshCollider* Make(Engine::SceneObject* parent, const std::shared_ptr<Engine::Material>& terrain,
                                     const std::shared_ptr<Engine::Material>& scenery,
                                     const std::shared_ptr<Engine::Material>& water,
                                     const std::shared_ptr<Engine::Material>& leaves,
                                     const std::shared_ptr<Engine::Material>& shade, bool mobile,
                                     bool mobileBake = false);
};

} // namespace Mavowing::Flight

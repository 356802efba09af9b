#pragma once
// The builders of everything that stands in the valley: roads, villages of chalets with their
// ground shadows, crop fields, stone arches with their pennants, windmills, river boulders,
// pigment stands and the paper woods. Each adds flat paper geometry (world coordinates, y up) to
// the ScenicMesh it is given; ValleyMeshes::Settlements and ValleyMeshes::Woodland call them in
// their fixed order, once, at creation.

#include <memory>

#include <glm/glm.hpp>

#include "engine/scene/Behaviour.h"

namespace Mavowing::Engine {
class Material;
class SceneObject;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class ScenicMesh;

class Scenery {
public:
    Scenery() = delete;

    static constexpr unsigned SettlementSeed = 445; // villages, fields and boulders
    static constexpr unsigned WoodlandSeed = 705;   // trees, flowers and reeds
    static constexpr int HousesPerVillage = 10;
    static constexpr int BoulderCount = 1200;
    static constexpr float RoadStart = -1100, RoadEnd = 1000; // z of each road's ends
    static constexpr float RoadPiece = 3;                      // z length of one road piece

    // ---- villages, roads and fields ------------------------------------------------------------
    static float TownX(int village);             // x of village `village`'s centre
    static float RoadX(float z, int side);       // x of the road centre line on side -1 or +1
    static bool VillageClearing(float x, float z); // road, village or field: no tree stands here
    // One chalet on ground point `pos`: width across the ridge, length along it, wall height,
    // yaw in degrees; style % 3 == 0 gives honey gables and the second roof print.
    static void House(ScenicMesh& m, const glm::vec3& pos, float w, float l, float h, float angle, int style);
    // The soft ground blob under a house standing at (p.x, p.y = z), stretched away from the sun.
    static void HouseShadow(ScenicMesh& mesh, const glm::vec2& p, float w, float l, float h, float yaw);
    static void Road(ScenicMesh& m, float z0, float z1, int side);
    static void Crop(ScenicMesh& m, float x, float z, int choice);
    // A printed quadrilateral: one cell (column, row) of the 2 x 2 print atlas.
    static void Print(ScenicMesh& m, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
                      int column, int row, const glm::vec3& normal);

    // ---- landmarks ---------------------------------------------------------------------------------
    static void Viaduct(ScenicMesh& m, float z);
    static void BridgeFlags(ScenicMesh& m, float cx, float span, float y, float z);
    // The windmill's tower and roof go into m; its sails become "Linen sails", their own object
    // under `parent`, turned by a MillSails. Returns the sails object.
    static Engine::SceneObject* Mill(ScenicMesh& m, Engine::SceneObject* parent,
                                     const std::shared_ptr<Engine::Material>& scenery, const glm::vec3& p);

    // ---- boulders and pigment stands -------------------------------------------------------------------
    static void Boulder(ScenicMesh& m, const glm::vec3& p, float r, float h, int seed);
    static void PigmentStand(ScenicMesh& m, float z, int side);
    static void PigmentTin(ScenicMesh& m, const glm::vec3& bottom, float radius, float height, const glm::vec4& dye,
                           const glm::vec4& mouth);

    // ---- woodland ------------------------------------------------------------------------------------------
    // Atlas coordinates of picture point (x, y) in [0, 1]^2 of a species' cell.
    static glm::vec2 BotanicalUV(int species, float x, float y);
    // One cut-out plant at (x, z); `shadows` may be null (no shadow).
    static void Botanical(ScenicMesh& plants, ScenicMesh* shadows, float x, float z, float h, float w, int species,
                          float tint, bool reverse);
};

// Turns a windmill's sails about their own z axis, 15 degrees per second of game time.
class MillSails final : public Engine::Behaviour {
public:
    static constexpr float DegreesPerSecond = 15.0f;
    void Update() override;
    void Turn(float dt); // turns by -15 * dt degrees about the object's own z
};

} // namespace Mavowing::Flight

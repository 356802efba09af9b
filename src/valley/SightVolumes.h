#pragma once
// What can stand between the chase camera and the local glider: the valley's scenery collider
// (houses, fields, arches, mills, boulders, stands), the paper trees, the pit stations' huts,
// tanks and pads, and the ground itself. The camera asks how much of the line from the glider to
// where it wants to be is clear, and comes in to that point, so no pine or roof ever hides the
// glider.
//
// The trees and the stations are simple volumes of their own, kept apart from the paint collider
// (paint still passes through tree cut-outs and hits only the scenery mesh): a tree is an upright
// cylinder as wide as most of its picture, a hut a box from its footing to its roof, a tank stack
// a cylinder. The trees are read back from the foliage meshes once (their quads carry each plant's
// ground point, width and height), so a valley baked in advance gives the same volumes. Stations
// are read through their scene objects each time, so they may be moved onto other ports.
//
// Built once; Clear allocates nothing.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/glm.hpp>

namespace Mavowing::Engine {
class MeshCollider;
class SceneObject;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class SightVolumes {
public:
    static constexpr float TreeHeightMin = 5.0f; // shorter cut-outs (reeds, flowers) hide nothing
    static constexpr float TreeShare = 0.4f;     // a tree's radius as a share of its picture's width
    static constexpr float GroundClearance = 0.45f; // the camera stays this far above the ground
    static constexpr int Stations = 8;

    struct Tree {
        float x = 0, z = 0; // ground point
        float base = 0, top = 0;
        float radius = 0;
    };

    // Reads the trees of every foliage mesh ("Paper groves ...") under `valley`. Replaces any trees
    // gathered before. Null: no trees.
    void GatherTrees(const Engine::SceneObject* valley);
    // One tree standing on `ground` (its foot), `height` tall, its picture `width` wide.
    void AddTree(const glm::vec3& ground, float height, float width);
    // Files the trees into the lookup grid; after the last AddTree (GatherTrees does it itself).
    void IndexTrees();
    void SetScenery(const Engine::MeshCollider* collider) { scenery = collider; }
    void SetStations(std::span<Engine::SceneObject* const> objects);
    // Whether the ground is tested (the valley's height field; a test valley may have no ground).
    bool ground = true;

    // How far from `from` toward `to` the line runs clear, kept `margin` short of the first thing in
    // the way; |to - from| when nothing is. The trees and stations are made `thicken` units fatter
    // (a look-ahead that begins the pull before the thin line is blocked); the scenery mesh is
    // always met by the thin line, as its fields and roads lie flat on the ground under a low
    // glider. A volume that already holds `from` is passed over by the thin line (the glider
    // inside a tree cannot be helped by the camera), and so is the ground under a glider standing
    // on it; the look-ahead of a glider inside a tree is blocked at once (the tree will stand
    // right behind it as it comes out).
    float Clear(const glm::vec3& from, const glm::vec3& to, float margin, float thicken = 0.0f) const;

    std::span<const Tree> Trees() const { return trees; }

private:
    // The first t in [0, 1] at which the segment enters something, or 2 when it enters nothing.
    float FirstTree(const glm::vec3& a, const glm::vec3& b, float thicken) const;
    float FirstStation(const glm::vec3& a, const glm::vec3& b, float thicken) const;
    float FirstScenery(const glm::vec3& a, const glm::vec3& b) const;
    float FirstGround(const glm::vec3& a, const glm::vec3& b) const;

    std::vector<Tree> trees;
    // A uniform grid over the trees' ground points: cell c holds cellTrees[cellStart[c] ..
    // cellStart[c + 1]).
    static constexpr float Cell = 32.0f;
    glm::vec2 gridMin{0.0f};
    int columns = 0, rows = 0;
    float widest = 0.0f; // the largest tree radius
    std::vector<std::uint32_t> cellStart;
    std::vector<std::uint32_t> cellTrees;

    const Engine::MeshCollider* scenery = nullptr;
    std::array<Engine::SceneObject*, Stations> stations{};
};

} // namespace Mavowing::Flight
